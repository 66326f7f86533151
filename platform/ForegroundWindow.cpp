/*
 * Brings a widget's top-level window to the front through Qt and, on X11, through a message to the
 * window manager as well. BringWindowToForeground() waits in a nested event loop for the outcome,
 * while ShowInFront() sends the same request and returns. Both restore a minimised window first.
 */
#include "platform/ForegroundWindow.h"

#include <QtGui/qguiapplication_platform.h>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdlib>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace {

// Activation is asynchronous on every platform: the window system answers
// with a focus event. A window manager that grants it does so within a few
// frames.
constexpr int kActivationWaitMs = 300;

#if QT_CONFIG(xcb)
// EWMH _NET_ACTIVE_WINDOW with source indication 2 (a pager): applications'
// own requests (source 1) fall under focus-stealing prevention.
void RequestActivationFromWindowManager(QWidget* window) {
  // Null when the application does not run on X11, in which case there is no connection to use.
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return;
  xcb_connection_t* connection = x11->connection();
  const auto windowId = static_cast<xcb_window_t>(window->winId());

  static const char kAtomName[] = "_NET_ACTIVE_WINDOW";
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, sizeof kAtomName - 1, kAtomName), nullptr);
  // Asked for the root window's sake: the message about this window is sent to the root, where the
  // window manager listens.
  xcb_query_tree_reply_t* tree =
      xcb_query_tree_reply(connection, xcb_query_tree(connection, windowId), nullptr);
  if (atom && tree) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = windowId;
    event.type = atom->atom;
    event.data.data32[0] = 2;
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, tree->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    // xcb buffers its requests, so without the flush the message could stay in this process while
    // the caller waits for its effect.
    xcb_flush(connection);
  }
  // The replies belong to the caller and come from malloc. Either may be null here, which free()
  // accepts.
  free(atom);
  free(tree);
}
#endif

// Ends at the first focus change that finds the window active, or after kActivationWaitMs. The
// caller must check the state again, as the loop does not tell which it was. Both connections go
// with the local loop, so the captured references do not outlive this call.
void WaitUntilActive(QWidget* window) {
  QEventLoop loop;
  QTimer timeout;
  timeout.setSingleShot(true);
  QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
  QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, &loop, [&] {
    if (window->isActiveWindow()) loop.quit();
  });
  timeout.start(kActivationWaitMs);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void Restore(QWidget* window) {
  // Only the minimised flag goes, so a maximised window comes back maximised.
  window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
}

void RequestActivation(QWidget* window) {
  window->raise();
  window->activateWindow();
#if QT_CONFIG(xcb)
  // A build with xcb support can still run on another platform, such as Wayland, so the choice is
  // made at run time.
  if (QGuiApplication::platformName() == QLatin1String("xcb"))
    RequestActivationFromWindowManager(window);
#endif
}

}  // namespace

bool BringWindowToForeground(QWidget* window) {
  if (!window) return false;
  window = window->window();
  if (window->isMinimized()) {
    Restore(window);
    if (!window->isVisible()) window->show();
  }
  // Checked after the restore, so an active window is neither raised nor waited for.
  if (window->isActiveWindow()) return true;
  RequestActivation(window);
  // The wait is skipped if the activation has already taken effect, since no further focus change
  // need come to end the loop early.
  if (!window->isActiveWindow()) WaitUntilActive(window);
  return window->isActiveWindow();
}

void ShowInFront(QWidget* window) {
  if (!window) return;
  window = window->window();
  if (window->isMinimized()) Restore(window);
  window->show();
  // An active window needs no activation request, only its place on top of the others.
  if (window->isActiveWindow())
    window->raise();
  else
    RequestActivation(window);
}

bool ForceForegroundWindow(QWidget* window) {
  return BringWindowToForeground(window);
}
