// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QMetaObject>
#include <QObject>
#include <type_traits>
#include <utility>

namespace plumewick {

// The value stream of one published field: the current value first, then every
// value assigned later, each handed to callback on a later pass of context's
// event loop, never inside the assignment that produced it. Values arrive in
// the order they were assigned and are dropped once context is destroyed.
//
//     subscribe(state, &AppState::windowTitle, &AppState::windowTitleChanged, window,
//               [window](const QString& title) { window->setWindowTitle(title); });
//
// The returned connection carries the later values; the first delivery is
// already queued when subscribe returns and goes with context.
template <typename Object, typename Value, typename Signal, typename Callback>
QMetaObject::Connection subscribe(Object* object, Value (Object::*getter)() const, Signal changed,
                                  QObject* context, Callback callback) {
    using Stored = std::remove_cvref_t<Value>;
    QMetaObject::invokeMethod(
        context, [callback, value = Stored((object->*getter)())] { callback(value); }, Qt::QueuedConnection);
    return QObject::connect(
        object, changed, context, [callback](const Stored& value) { callback(value); }, Qt::QueuedConnection);
}

} // namespace plumewick
