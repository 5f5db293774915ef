#pragma once

#include <QObject>
#include <functional>
#include <memory>

// Tells the views over a binding that its owner changed the value.
class BindingNotifier : public QObject {
    Q_OBJECT
signals:
    void changed();
};

// A two-way binding to a value someone else owns: get reads it, set writes it, and the owner emits
// changed() on the notifier whenever the value moves, whoever moved it.
template <class T> struct Binding {
    std::function<T()> get;
    std::function<void(const T&)> set;
    std::shared_ptr<BindingNotifier> notifier = std::make_shared<BindingNotifier>();

    T operator()() const { return get(); }
    explicit operator bool() const { return bool(get) && bool(set); }
};
