/*
 * Brings up the X server for a Qt test program and reads desktop state back over its own xcb
 * connection. Queries wait for the server's reply, and one that gets none yields zero or an empty
 * value instead of raising. The work area and the active window are root window properties, so
 * both go through property(), which first turns the name into an atom.
 */
#include "tests/support/XDesktop.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

bool StartXServerForQt(XServer& server, const XServer::Options& options) {
  try {
    server.start(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return false;
  }
  qputenv("DISPLAY", QByteArray::fromStdString(server.display()));
  qputenv("QT_QPA_PLATFORM", "xcb");
  return true;
}

XDesktop::XDesktop(const std::string& display) {
  FConnection = xcb_connect(display.c_str(), nullptr);
  // xcb_connect() returns an object even on failure. It is released here because the destructor
  // does not run when a constructor throws.
  if (xcb_connection_has_error(FConnection)) {
    xcb_disconnect(FConnection);
    throw std::runtime_error("XDesktop: cannot connect to the X server " + display);
  }
  FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
}

XDesktop::~XDesktop() {
  xcb_disconnect(FConnection);
}

xcb_atom_t XDesktop::atom(const char* name) const {
  auto* reply = xcb_intern_atom_reply(
      FConnection, xcb_intern_atom(FConnection, 0, std::strlen(name), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return atom;
}

std::vector<std::uint32_t> XDesktop::property(xcb_window_t window, const char* name,
                                              xcb_atom_t type) const {
  auto* reply = xcb_get_property_reply(
      FConnection, xcb_get_property(FConnection, 0, window, atom(name), type, 0, 64), nullptr);
  std::vector<std::uint32_t> values;
  // The request reads at most 64 units of 32 bits. The value length is in bytes, so 16 bytes give
  // 4 values.
  if (reply && reply->format == 32) {
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    values.assign(data, data + xcb_get_property_value_length(reply) / 4);
  }
  std::free(reply);
  return values;
}

QRect XDesktop::workArea() const {
  const auto v = property(FRoot, "_NET_WORKAREA");
  return v.size() >= 4 ? QRect(int(v[0]), int(v[1]), int(v[2]), int(v[3])) : QRect();
}

xcb_window_t XDesktop::activeWindow() const {
  const auto v = property(FRoot, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
  return v.empty() ? 0 : v[0];
}

QRect XDesktop::geometry(xcb_window_t window) const {
  auto* size = xcb_get_geometry_reply(FConnection, xcb_get_geometry(FConnection, window), nullptr);
  // xcb_get_geometry() gives a position relative to the parent, which may be a window manager's
  // frame, so the window's own corner is translated to root coordinates.
  auto* at = xcb_translate_coordinates_reply(
      FConnection, xcb_translate_coordinates(FConnection, window, FRoot, 0, 0), nullptr);
  QRect r;
  if (size && at) r = QRect(at->dst_x, at->dst_y, size->width, size->height);
  std::free(size);
  std::free(at);
  return r;
}
