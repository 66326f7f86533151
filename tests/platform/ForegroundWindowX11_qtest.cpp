// Window activation on a real X server (Xvfb, started here) under a window
// manager with strict focus-stealing prevention: it focuses windows when they
// first appear and on activation requests from pagers, ignores the requests
// that applications make for themselves and takes back any focus a program
// sets on its own.
#include "mail/UGlobal.h"

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/XDesktop.h"
#include "tests/support/XServer.h"

namespace {

// Upper limit for one wait; a wait ends as soon as its condition holds.
constexpr int kWaitMs = 10000;

// Start prepares the connection on the caller's thread, then Run handles events on a thread of its
// own while the tests look in through Requests, Active and IsIconic. FMutex guards what both sides
// touch: FRequests, FIconic, FKnown and FActive. The connection, root and atoms are set before the
// thread starts and stay unchanged until it is joined, so they need no lock.
class StrictWindowManager {
 public:
  struct Request {
    xcb_window_t window;
    // First data word of the activation message: 2 for a pager, which is obeyed; other values are
    // recorded and refused.
    std::uint32_t source;
  };

  ~StrictWindowManager() { Stop(); }

  bool Start(const std::string& display) {
    FConnection = xcb_connect(display.c_str(), nullptr);
    // xcb_connect reports failure through the connection object, not by returning null. Stop still
    // has to release that object.
    if (xcb_connection_has_error(FConnection)) return false;
    FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
    const std::uint32_t mask =
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // The server lets one client at a time select substructure redirection on a root window. The
    // checked call waits for the answer, so a screen that already has a window manager makes Start
    // return false.
    if (xcb_generic_error_t* error = xcb_request_check(
            FConnection,
            xcb_change_window_attributes_checked(FConnection, FRoot, XCB_CW_EVENT_MASK, &mask))) {
      free(error);
      return false;
    }
    FActiveWindow = Atom("_NET_ACTIVE_WINDOW");
    FChangeState = Atom("WM_CHANGE_STATE");
    FState = Atom("WM_STATE");
    const xcb_atom_t check = Atom("_NET_SUPPORTING_WM_CHECK");
    const xcb_atom_t name = Atom("_NET_WM_NAME");
    const xcb_atom_t utf8 = Atom("UTF8_STRING");

    // Clients find a running manager by reading this window's id from the root and then the same
    // property from the window itself, so it is set on both.
    const xcb_window_t checkWindow = xcb_generate_id(FConnection);
    xcb_create_window(FConnection, XCB_COPY_FROM_PARENT, checkWindow, FRoot, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    for (xcb_window_t w : {FRoot, checkWindow})
      xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, w, check, XCB_ATOM_WINDOW, 32, 1,
                          &checkWindow);
    xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, checkWindow, name, utf8, 8, 6,
                        "strict");
    // Clients look in this list to learn whether activation requests are understood, so
    // _NET_ACTIVE_WINDOW has to be in it for a toolkit to send one.
    const xcb_atom_t supported[] = {FActiveWindow, check, name};
    xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, FRoot, Atom("_NET_SUPPORTED"),
                        XCB_ATOM_ATOM, 32, 3, supported);
    xcb_flush(FConnection);
    // Run sleeps in poll without a time limit; a byte written to this pipe is what wakes it to
    // stop.
    if (pipe(FStop) != 0) return false;
    FThread = std::thread([this] { Run(); });
    return true;
  }

  // The thread is joined before the connection closes, because Run uses it until it returns. A
  // second call finds no joinable thread and a null connection and does nothing, so the destructor
  // may follow an explicit Stop.
  void Stop() {
    if (FThread.joinable()) {
      const char byte = 0;
      if (write(FStop[1], &byte, 1) != 1) std::abort();
      FThread.join();
      close(FStop[0]);
      close(FStop[1]);
    }
    if (FConnection) xcb_disconnect(FConnection);
    FConnection = nullptr;
  }

  std::vector<Request> Requests() {
    std::lock_guard lock(FMutex);
    // Returns a copy made under the lock, so a caller can count it while the thread goes on
    // adding.
    return FRequests;
  }

  // The window the manager made active last.
  WId Active() {
    std::lock_guard lock(FMutex);
    return FActive;
  }

  bool IsIconic(xcb_window_t window) {
    std::lock_guard lock(FMutex);
    return FIconic.count(window) != 0;
  }

 private:
  xcb_atom_t Atom(const char* name) {
    // Waits for the server's reply, and yields XCB_ATOM_NONE if none comes. The 0 asks for the
    // atom to be created if it does not exist yet.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        FConnection, xcb_intern_atom(FConnection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(reply);
    return atom;
  }

  void SetState(xcb_window_t window, std::uint32_t state) {
    // WM_STATE holds the state and an icon window. The callers pass 1 for normal and 3 for iconic.
    const std::uint32_t value[] = {state, XCB_WINDOW_NONE};
    xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, window, FState, FState, 32, 2, value);
  }

  void Focus(xcb_window_t window) {
    {
      std::lock_guard lock(FMutex);
      // Recorded before the requests below reach the server, so the focus event they cause finds
      // its window already active and is left alone. A test may therefore see the new value
      // slightly before the focus has really moved.
      FActive = window;
    }
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(FConnection, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_set_input_focus(FConnection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, FRoot, FActiveWindow, XCB_ATOM_WINDOW,
                        32, 1, &window);
  }

  void Map(xcb_window_t window) {
    bool restored = false;
    {
      std::lock_guard lock(FMutex);
      // A window counts as new only on its first map. One leaving its icon is erased from FIconic
      // here, and one that was hidden and is shown again is already in FKnown; neither gets the
      // focus from Map.
      restored = FIconic.erase(window) != 0;
      if (!restored && !FKnown.insert(window).second) restored = true;
    }
    // Focus changes of the windows it manages are watched, to take back any
    // focus a program gave itself.
    const std::uint32_t events = XCB_EVENT_MASK_FOCUS_CHANGE;
    // Selected before the window is mapped, so that its first focus event is not missed.
    xcb_change_window_attributes(FConnection, window, XCB_CW_EVENT_MASK, &events);
    xcb_map_window(FConnection, window);
    SetState(window, 1);
    // New windows get the focus; a window coming back from an icon does not.
    if (!restored) Focus(window);
  }

  void Handle(xcb_generic_event_t* event) {
    // The top bit marks events sent by another client, as activation requests are. Without masking
    // it off they would match no case.
    switch (event->response_type & 0x7f) {
      case XCB_MAP_REQUEST:
        Map(reinterpret_cast<xcb_map_request_event_t*>(event)->window);
        break;
      case XCB_CONFIGURE_REQUEST: {
        auto* request = reinterpret_cast<xcb_configure_request_event_t*>(event);
        // The server expects one value for each bit set in the mask, in rising bit order, so the
        // order of these tests matters. A request for width and height alone gives {width,
        // height}.
        std::vector<std::uint32_t> values;
        const std::uint16_t mask = request->value_mask;
        if (mask & XCB_CONFIG_WINDOW_X) values.push_back(static_cast<std::uint32_t>(request->x));
        if (mask & XCB_CONFIG_WINDOW_Y) values.push_back(static_cast<std::uint32_t>(request->y));
        if (mask & XCB_CONFIG_WINDOW_WIDTH) values.push_back(request->width);
        if (mask & XCB_CONFIG_WINDOW_HEIGHT) values.push_back(request->height);
        if (mask & XCB_CONFIG_WINDOW_BORDER_WIDTH) values.push_back(request->border_width);
        if (mask & XCB_CONFIG_WINDOW_SIBLING) values.push_back(request->sibling);
        if (mask & XCB_CONFIG_WINDOW_STACK_MODE) values.push_back(request->stack_mode);
        xcb_configure_window(FConnection, request->window, mask, values.data());
        break;
      }
      case XCB_FOCUS_IN: {
        auto* focus = reinterpret_cast<xcb_focus_in_event_t*>(event);
        xcb_window_t active = 0;
        {
          std::lock_guard lock(FMutex);
          active = FActive;
        }
        // If A is active and B focuses itself, B's event differs from FActive and the focus goes
        // back to A; A's own event then matches, which ends the exchange. Events with the pointer
        // detail only reflect where the mouse is, and before any window is active there is nothing
        // to give back.
        if (focus->detail != XCB_NOTIFY_DETAIL_POINTER && active && focus->event != active)
          xcb_set_input_focus(FConnection, XCB_INPUT_FOCUS_POINTER_ROOT, active, XCB_CURRENT_TIME);
        break;
      }
      case XCB_CLIENT_MESSAGE: {
        auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
        if (message->type == FActiveWindow) {
          const std::uint32_t source = message->data.data32[0];
          bool iconic = false;
          {
            std::lock_guard lock(FMutex);
            // Recorded whatever the source, so the tests can count refused requests as well.
            FRequests.push_back({message->window, source});
            iconic = FIconic.count(message->window) != 0;
          }
          // Pagers act for the user; applications asking for themselves are refused.
          if (source == 2) {
            // Map does not focus a window coming back from an icon, so Focus follows explicitly.
            // Both lock FMutex, which is not recursive, so the lock above has to be released
            // first.
            if (iconic) Map(message->window);
            Focus(message->window);
          }
        } else if (message->type == FChangeState && message->data.data32[0] == 3) {
          {
            std::lock_guard lock(FMutex);
            // Remembered so that the next Map treats the window as restored, not new.
            FIconic.insert(message->window);
          }
          // The state first: a client that sees its window unmapped then knows why.
          SetState(message->window, 3);
          xcb_unmap_window(FConnection, message->window);
        }
        break;
      }
      default:
        break;
    }
  }

  void Run() {
    const int fd = xcb_get_file_descriptor(FConnection);
    for (;;) {
      // Empties xcb's own queue before sleeping: events already read from the socket would not
      // make the descriptor readable again.
      while (xcb_generic_event_t* event = xcb_poll_for_event(FConnection)) {
        Handle(event);
        free(event);
      }
      // Handlers only queue their requests. Without this flush a focus change could stay in the
      // buffer while poll sleeps.
      xcb_flush(FConnection);
      if (xcb_connection_has_error(FConnection)) return;
      pollfd fds[2] = {{fd, POLLIN, 0}, {FStop[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 || fds[1].revents) return;
    }
  }

  xcb_connection_t* FConnection = nullptr;
  xcb_window_t FRoot = 0;
  xcb_atom_t FActiveWindow = 0;
  xcb_atom_t FChangeState = 0;
  xcb_atom_t FState = 0;
  // Run polls the read end [0]; Stop writes to [1].
  int FStop[2] = {-1, -1};
  std::thread FThread;
  std::mutex FMutex;
  std::vector<Request> FRequests;
  std::set<xcb_window_t> FIconic;
  // Windows that have been mapped at least once. Entries stay for the manager's life.
  std::set<xcb_window_t> FKnown;
  xcb_window_t FActive = 0;
};

// Set by main before the tests run; points to a local of main.
StrictWindowManager* WindowManager = nullptr;

class ForegroundWindowX11Test : public QObject {
  Q_OBJECT

  static bool ShowNew(QWidget& window) {
    window.resize(200, 40);
    window.show();
    // Makes no activation request: it relies on the manager focusing a window at its first map, so
    // it suits only windows not shown before.
    return QTest::qWaitForWindowActive(&window, kWaitMs);
  }

 private slots:
  void init() {
    if (!WindowManager) QSKIP("no X server with a window manager could be started");
  }

  void activeWindowIsLeftAlone() {
    QWidget first;
    QVERIFY(ShowNew(first));
    // A window that is already active must cause no request, so the count has to be the same after
    // the call.
    const std::size_t requests = WindowManager->Requests().size();
    QVERIFY(ForceForegroundWindow(&first));
    QCOMPARE(WindowManager->Requests().size(), requests);
  }

  void windowBehindAnotherComesToTheFront() {
    QWidget first;
    QWidget second;
    QVERIFY(ShowNew(first));
    QVERIFY(ShowNew(second));
    QVERIFY(!first.isActiveWindow());
    QVERIFY(ForceForegroundWindow(&first));
    QVERIFY(first.isActiveWindow());
    // Qt's view and the manager's are separate. Waiting for the manager's record and then asking
    // Qt again shows that the activation was granted and not taken back.
    QTRY_COMPARE_WITH_TIMEOUT(WindowManager->Active(), first.winId(), kWaitMs);
    QVERIFY(first.isActiveWindow());
  }

  void minimisedWindowIsRestoredAndActivated() {
    QWidget first;
    QWidget second;
    QVERIFY(ShowNew(first));
    QVERIFY(ShowNew(second));
    first.showMinimized();
    QTRY_VERIFY_WITH_TIMEOUT(WindowManager->IsIconic(first.winId()), kWaitMs);
    // The manager records the icon before it unmaps the window, so a second wait is needed until
    // Qt has seen the unmapping.
    QTRY_VERIFY_WITH_TIMEOUT(!first.windowHandle()->isExposed(), kWaitMs);
    QVERIFY(first.isMinimized());
    QVERIFY(ForceForegroundWindow(&first));
    QVERIFY(!first.isMinimized());
    QVERIFY(!WindowManager->IsIconic(first.winId()));
    QVERIFY(first.isActiveWindow());
    QTRY_COMPARE_WITH_TIMEOUT(WindowManager->Active(), first.winId(), kWaitMs);
    QVERIFY(first.isActiveWindow());
  }
};

}  // namespace

// The order of the locals matters. QApplication connects to the display when constructed, so the
// server must be up, and the manager must be in charge before Qt maps a window. Destruction runs
// backwards: the application goes first, then the manager, then the server.
int main(int argc, char** argv) {
  const PrivateRuntimeDir runtime;
  XServer server;
  // Started without a window manager, since another one would hold the redirection that
  // StrictWindowManager needs.
  if (!StartXServerForQt(server, {.windowManager = false})) return 1;
  StrictWindowManager manager;
  if (!manager.Start(server.display())) {
    std::fprintf(stderr, "the window manager could not take the screen of %s\n",
                 server.display().c_str());
    return 1;
  }
  WindowManager = &manager;
  QApplication app(argc, argv);
  ForegroundWindowX11Test test;
  return QTest::qExec(&test, argc, argv);
}

#include "ForegroundWindowX11_qtest.moc"
