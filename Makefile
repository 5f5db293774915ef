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
# `sudo make install-helper` puts the helper that pkexec runs as root here, root-owned; the app was built to
# look for it there (cmake -DOSTREVO_HELPER_DIR=... chooses another folder).
HELPER_DIR ?= $(shell sed -n 's/^OSTREVO_HELPER_DIR:PATH=//p' $(BUILD_DIR)/CMakeCache.txt 2>/dev/null)

.PHONY: all deps deps-install configure configure-install build build-install run test bench clean install \
	install-helper sanitize

all: build

deps:
	@bash scripts/install-deps.sh runtime build test

# Installing is not testing: what the build and the installed app need, no test tools, no browser.
deps-install:
	@bash scripts/install-deps.sh runtime build

configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ] || \
		grep -q '^OSTREVO_BUILD_TESTS:BOOL=OFF' $(BUILD_DIR)/CMakeCache.txt; then \
		cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREVO_BUILD_TESTS=ON \
			-DOSTREVO_BUILD_BENCH=ON; \
	fi

# A build made for the tests serves as it is; a fresh one builds the application alone.
configure-install: deps-install
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then \
		cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREVO_BUILD_TESTS=OFF \
			-DOSTREVO_BUILD_BENCH=OFF; \
	fi

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

build-install: configure-install
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
		echo "No display found; starting under Xvfb"; \
		xvfb-run -a $(BUILD_DIR)/OstrevoApp/ostrevo; \
	else \
		$(BUILD_DIR)/OstrevoApp/ostrevo; \
	fi

# The benches and the screenshot tool are built here too (no plain build makes them), and the fuzz targets are
# compiled (where clang can), so a change that breaks them shows in the test run instead of on the day a figure
# or a fuzz run is wanted.
test: build
	cmake --build $(BUILD_DIR) --target ostrevo_benchmarks ostrevo_screenshot -j $(JOBS)
	@bash bench/fuzz-check.sh $(JOBS) $(BUILD_DIR)/fuzz-check
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest -j $(JOBS) --output-on-failure --timeout 300

install: build-install
	cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"
	@if command -v update-mime-database >/dev/null 2>&1; then update-mime-database "$(PREFIX)/share/mime"; fi
	@if command -v update-desktop-database >/dev/null 2>&1; then \
		update-desktop-database "$(PREFIX)/share/applications"; fi
	@echo "Installed: $(PREFIX)/bin/ostrevo (menu entry Ostrevo; opens .har and .quenpack files)"
	@helper=$$(sed -n 's/^OSTREVO_HELPER_DIR:PATH=//p' $(BUILD_DIR)/CMakeCache.txt)/ostrevo-helper; \
		if [ ! -x "$$helper" ]; then \
		echo "To let Ostrevo add its certificate to the system store: sudo make install-helper"; fi

# The helper runs as root, so root installs it where only root can change it; nothing is built here, as root,
# in the user's folder.
install-helper:
	@if [ "$$(id -u)" -ne 0 ]; then echo "The helper runs as root; install it as root: sudo make install-helper"; \
		exit 1; fi
	@if [ -z "$(HELPER_DIR)" ] || [ ! -x $(BUILD_DIR)/OstrevoApp/ostrevo-helper ]; then \
		echo "Build first (make install or make build), then: sudo make install-helper"; exit 1; fi
	install -d -o root -g root -m 0755 "$(HELPER_DIR)"
	install -o root -g root -m 0755 $(BUILD_DIR)/OstrevoApp/ostrevo-helper "$(HELPER_DIR)/ostrevo-helper"
	@echo "Installed: $(HELPER_DIR)/ostrevo-helper (root's; pkexec runs it to change the system store)"

bench: build
	cmake --build $(BUILD_DIR) --target ostrevo_benchmarks -j $(JOBS)
	@for b in $(BUILD_DIR)/bench/bench_*; do echo "== $$b"; $$b; done

# `make sanitize` builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in a folder of its own
# and runs every test there; the first report stops the test it is in. `make sanitize SANITIZERS=thread`
# does the same with ThreadSanitizer in build-tsan. Qt, glib and fontconfig are not built with the sanitizers:
# freed memory is filled, so a use after free inside them crashes where it happens, and what ThreadSanitizer
# finds inside them alone is suppressed (scripts/sanitizers).
SANITIZERS ?= address,undefined
SANITIZE_DIR ?= $(if $(findstring thread,$(SANITIZERS)),build-tsan,build-asan)
SANITIZE_TIMEOUT ?= 1200
SANITIZER_FILES := $(CURDIR)/scripts/sanitizers
# Also when the build lists each executable's tests, which runs it.
SANITIZE_ENV = ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:check_initialization_order=1:max_free_fill_size=4096:free_fill_byte=190 \
	LSAN_OPTIONS=suppressions=$(SANITIZER_FILES)/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=$(SANITIZER_FILES)/ubsan.supp \
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions=$(SANITIZER_FILES)/tsan.supp

sanitize: deps
	@if [ ! -f $(SANITIZE_DIR)/build.ninja ]; then \
		cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREVO_BUILD_TESTS=ON \
			-DOSTREVO_BUILD_BENCH=OFF -DOSTREVO_SANITIZE=$(SANITIZERS); \
	fi
	$(SANITIZE_ENV) cmake --build $(SANITIZE_DIR) -j $(JOBS)
	cd $(SANITIZE_DIR) && $(SANITIZE_ENV) QT_QPA_PLATFORM=offscreen ctest -j $(JOBS) --output-on-failure --timeout $(SANITIZE_TIMEOUT)

clean:
	rm -rf $(BUILD_DIR)
