/*
 * Waits for the window's asynchronous compilation in a nested event loop, then creates the window
 * with its initial properties. The routes component is only compiled and never instantiated here.
 */
#include "app/WindowLoader.h"

#include <QEventLoop>

namespace qm::ui {

WindowLoader::WindowLoader(QQmlEngine& engine, const QUrl& url)
    : component_(&engine, url, QQmlComponent::Asynchronous),
      routes_(&engine, url.resolved(QUrl(QStringLiteral("Routes.qml"))), QQmlComponent::Asynchronous) {}

std::unique_ptr<QObject> WindowLoader::create(Bridge& bridge) {
  // The nested loop quits on Ready or Error and leaves user input undelivered meanwhile.
  if (component_.isLoading()) {
    QEventLoop wait;
    QObject::connect(&component_, &QQmlComponent::statusChanged, &wait, [&wait](QQmlComponent::Status status) {
      if (status != QQmlComponent::Loading) wait.quit();
    });
    wait.exec(QEventLoop::ExcludeUserInputEvents);
  }
  // A compile error leaves no window; the reason stays in error_.
  if (!component_.isReady()) {
    error_ = component_.errorString();
    return nullptr;
  }
  // Initial properties are set before the window completes, so its QML sees the bridge during
  // construction.
  std::unique_ptr<QObject> window(
      component_.createWithInitialProperties({{QStringLiteral("bridge"), QVariant::fromValue(&bridge)},
                                               {QStringLiteral("routesAfterFirstFrame"), true}}));
  if (!window) error_ = component_.errorString();
  return window;
}

}  // namespace qm::ui
