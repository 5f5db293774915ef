# `make run` starts the application, `make test` builds and runs every test.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true
# Precompiled headers are only cacheable with these.
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_DIR ?= $(HOME)/.cache/ccache

# `make install` puts the app, its engine and helper, a menu entry with its icon, and the HAR and rule-pack
# file types under PREFIX.
PREFIX ?= $(HOME)/.local

.PHONY: all deps configure build run test bench clean install

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then \
		cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo; \
	fi

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
		echo "No display found; starting under Xvfb"; \
		xvfb-run -a $(BUILD_DIR)/OstrevoApp/ostrevo; \
	else \
		$(BUILD_DIR)/OstrevoApp/ostrevo; \
	fi

test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest -j $(JOBS) --output-on-failure --timeout 300

install: build
	cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"
	@if command -v update-mime-database >/dev/null 2>&1; then update-mime-database "$(PREFIX)/share/mime"; fi
	@if command -v update-desktop-database >/dev/null 2>&1; then \
		update-desktop-database "$(PREFIX)/share/applications"; fi
	@echo "Installed: $(PREFIX)/bin/ostrevo (menu entry Ostrevo; opens .har and .quenpack files)"

bench: build
	@for b in $(BUILD_DIR)/bench/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD_DIR)
