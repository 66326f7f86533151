#include "platform/HotKey.h"

#include <QtGui/qguiapplication_platform.h>
#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace {

#if QT_CONFIG(xcb)

// Key symbols the lookups need (X11's keysymdef.h values).
constexpr xcb_keysym_t XK_Num_Lock = 0xff7f;
constexpr xcb_keysym_t XK_Caps_Lock = 0xffe5;
constexpr xcb_keysym_t XK_Alt_L = 0xffe9;
constexpr xcb_keysym_t XK_Alt_R = 0xffea;
constexpr xcb_keysym_t XK_Super_L = 0xffeb;
constexpr xcb_keysym_t XK_Super_R = 0xffec;

// Core MappingNotify: request 0 is the modifier map, 1 the keyboard map.
constexpr std::uint8_t kMappingModifier = 0;
constexpr std::uint8_t kMappingKeyboard = 1;
// XKB's own notifications (xkbType, the event's second byte).
constexpr std::uint8_t kXkbNewKeyboardNotify = 0;
constexpr std::uint8_t kXkbMapNotify = 1;

template <class T>
using XReply = std::unique_ptr<T, decltype(&std::free)>;

xcb_connection_t* XConnection() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

// What the server's tables say right now.
struct KeyboardLayout {
  std::vector<xcb_keycode_t> Keycodes;  // every key that gives the wanted symbol
  std::uint16_t Modifiers = 0;          // the hot key's modifiers as X masks
  std::uint16_t CapsLock = XCB_MOD_MASK_LOCK;
  std::uint16_t NumLock = 0;
};

// The X modifier masks that carry each of the given symbols.
struct ModifierMasks {
  std::uint16_t NumLock = 0, CapsLock = 0, Super = 0, Alt = 0;
};

ModifierMasks ReadModifierMasks(xcb_connection_t* c, const xcb_get_keyboard_mapping_reply_t* map,
                                xcb_keycode_t minKeycode) {
  ModifierMasks masks;
  XReply<xcb_get_modifier_mapping_reply_t> mods(
      xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr), &std::free);
  if (!mods || !map) return masks;
  const int per = mods->keycodes_per_modifier;
  const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mods.get());
  const int symsPer = map->keysyms_per_keycode;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
  const int symCount = xcb_get_keyboard_mapping_keysyms_length(map);
  for (int mod = 0; mod < 8; ++mod) {
    for (int k = 0; k < per; ++k) {
      const xcb_keycode_t code = codes[mod * per + k];
      if (code < minKeycode) continue;
      const int first = (code - minKeycode) * symsPer;
      for (int j = 0; j < symsPer && first + j < symCount; ++j) {
        const xcb_keysym_t sym = syms[first + j];
        const auto bit = static_cast<std::uint16_t>(1u << mod);
        if (sym == XK_Num_Lock) masks.NumLock |= bit;
        if (sym == XK_Caps_Lock) masks.CapsLock |= bit;
        if (sym == XK_Super_L || sym == XK_Super_R) masks.Super |= bit;
        if (sym == XK_Alt_L || sym == XK_Alt_R) masks.Alt |= bit;
      }
    }
  }
  return masks;
}

// The key symbols of a virtual key: a letter's lower- and upper-case
// symbols, a digit's one. Empty for anything else.
std::vector<xcb_keysym_t> SymbolsOf(unsigned virtualKey) {
  if (virtualKey >= 'A' && virtualKey <= 'Z') return {virtualKey - 'A' + 'a', virtualKey};
  if (virtualKey >= '0' && virtualKey <= '9') return {virtualKey};
  return {};
}

KeyboardLayout ReadLayout(xcb_connection_t* c, unsigned modifiers, unsigned virtualKey) {
  KeyboardLayout layout;
  const xcb_setup_t* setup = xcb_get_setup(c);
  const xcb_keycode_t minKeycode = setup->min_keycode;
  const int count = setup->max_keycode - setup->min_keycode + 1;
  XReply<xcb_get_keyboard_mapping_reply_t> map(
      xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, minKeycode, count), nullptr),
      &std::free);
  if (!map) return layout;
  const std::vector<xcb_keysym_t> wanted = SymbolsOf(virtualKey);
  const int symsPer = map->keysyms_per_keycode;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
  const int symCount = xcb_get_keyboard_mapping_keysyms_length(map.get());
  for (int i = 0; i < count; ++i) {
    // The first group's two levels: the key as printed, with and without
    // Shift.
    for (int j = 0; j < std::min(symsPer, 2) && i * symsPer + j < symCount; ++j) {
      if (std::find(wanted.begin(), wanted.end(), syms[i * symsPer + j]) != wanted.end()) {
        layout.Keycodes.push_back(static_cast<xcb_keycode_t>(minKeycode + i));
        break;
      }
    }
  }
  const ModifierMasks masks = ReadModifierMasks(c, map.get(), minKeycode);
  if (masks.CapsLock) layout.CapsLock = masks.CapsLock;
  layout.NumLock = masks.NumLock;
  if (modifiers & MOD_SHIFT) layout.Modifiers |= XCB_MOD_MASK_SHIFT;
  if (modifiers & MOD_CONTROL) layout.Modifiers |= XCB_MOD_MASK_CONTROL;
  // Without the key in the modifier map, the masks such keys usually have.
  if (modifiers & MOD_ALT)
    layout.Modifiers |= masks.Alt ? masks.Alt : std::uint16_t{XCB_MOD_MASK_1};
  if (modifiers & MOD_WIN)
    layout.Modifiers |= masks.Super ? masks.Super : std::uint16_t{XCB_MOD_MASK_4};
  return layout;
}

struct Grab {
  xcb_window_t Root;
  xcb_keycode_t Keycode;
  std::uint16_t Modifiers;
};

struct HotKey {
  HWND Wnd = 0;
  int Id = 0;
  unsigned Modifiers = 0;
  unsigned VirtualKey = 0;
  KeyboardLayout Layout;
  std::vector<Grab> Grabs;  // empty: not held (refused after a mapping change)
};

void Ungrab(xcb_connection_t* c, std::vector<Grab>& grabs) {
  for (const Grab& g : grabs) xcb_ungrab_key(c, g.Keycode, g.Root, g.Modifiers);
  grabs.clear();
  xcb_flush(c);
}

// Grabs every key and lock state of the layout on every root window, with
// every press reported to the root window even when one of the program's own
// windows has the keyboard. A refusal (another client holds one of them)
// releases what was taken: the combination counts as taken.
bool GrabAll(xcb_connection_t* c, const KeyboardLayout& layout, std::vector<Grab>& grabs) {
  if (layout.Keycodes.empty()) return false;
  std::vector<std::uint16_t> locks = {0, layout.CapsLock};
  if (layout.NumLock) {
    locks.push_back(layout.NumLock);
    locks.push_back(layout.CapsLock | layout.NumLock);
  }
  std::sort(locks.begin(), locks.end());
  locks.erase(std::unique(locks.begin(), locks.end()), locks.end());

  std::vector<std::pair<Grab, xcb_void_cookie_t>> sent;
  for (auto roots = xcb_setup_roots_iterator(xcb_get_setup(c)); roots.rem;
       xcb_screen_next(&roots)) {
    for (xcb_keycode_t keycode : layout.Keycodes) {
      for (std::uint16_t lock : locks) {
        const Grab g{roots.data->root, keycode,
                     static_cast<std::uint16_t>(layout.Modifiers | lock)};
        sent.emplace_back(g, xcb_grab_key_checked(c, 0, g.Root, g.Modifiers, g.Keycode,
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
      }
    }
  }
  bool refused = false;
  for (auto& [g, cookie] : sent) {
    if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
      refused = true;
      std::free(error);
    } else {
      grabs.push_back(g);
    }
  }
  if (refused) Ungrab(c, grabs);
  return !refused;
}

// The registered hot keys of the running application, and the filter that
// finds their key presses among the X events. A child of the application
// object, so it goes with it; the X server drops the grabs with the
// application's connection.
class HotKeys : public QObject, public QAbstractNativeEventFilter {
 public:
  explicit HotKeys(xcb_connection_t* c) : QObject(QCoreApplication::instance()), FConnection(c) {
    static const char kXkb[] = "XKEYBOARD";
    XReply<xcb_query_extension_reply_t> xkb(
        xcb_query_extension_reply(c, xcb_query_extension(c, sizeof kXkb - 1, kXkb), nullptr),
        &std::free);
    if (xkb && xkb->present) FXkbFirstEvent = xkb->first_event;
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  HotKey* Find(HWND wnd, int id) {
    for (HotKey& key : FKeys)
      if (key.Wnd == wnd && key.Id == id) return &key;
    return nullptr;
  }

  bool Add(HWND wnd, int id, unsigned modifiers, unsigned virtualKey) {
    HotKey key{wnd, id, modifiers, virtualKey, ReadLayout(FConnection, modifiers, virtualKey), {}};
    if (!GrabAll(FConnection, key.Layout, key.Grabs)) return false;
    FKeys.push_back(std::move(key));
    return true;
  }

  bool Remove(HWND wnd, int id) {
    for (auto it = FKeys.begin(); it != FKeys.end(); ++it) {
      if (it->Wnd != wnd || it->Id != id) continue;
      Ungrab(FConnection, it->Grabs);
      FKeys.erase(it);
      return true;
    }
    return false;
  }

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
      const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
      const HotKey* hit = Match(key);
      if (!hit) return false;
      if (type == XCB_KEY_PRESS)
        PostMessage(hit->Wnd, WM_HOTKEY, static_cast<WPARAM>(hit->Id),
                    static_cast<LPARAM>(hit->Modifiers | (hit->VirtualKey << 16)));
      return true;
    }
    if (type == XCB_MAPPING_NOTIFY) {
      const auto* mapping = reinterpret_cast<const xcb_mapping_notify_event_t*>(event);
      if (mapping->request == kMappingModifier || mapping->request == kMappingKeyboard)
        ScheduleRegrab();
      return false;
    }
    if (FXkbFirstEvent && type == FXkbFirstEvent) {
      const std::uint8_t xkbType = reinterpret_cast<const std::uint8_t*>(event)[1];
      if (xkbType == kXkbNewKeyboardNotify || xkbType == kXkbMapNotify) ScheduleRegrab();
    }
    return false;
  }

 private:
  const HotKey* Match(const xcb_key_press_event_t* key) const {
    for (const HotKey& k : FKeys) {
      const std::uint16_t ignored = k.Layout.CapsLock | k.Layout.NumLock;
      if ((key->state & 0xff & ~ignored) != k.Layout.Modifiers) continue;
      for (const Grab& g : k.Grabs)
        if (g.Root == key->event && g.Keycode == key->detail) return &k;
    }
    return nullptr;
  }

  // A new layout comes as a burst of notifications: read the tables once,
  // after the burst.
  void ScheduleRegrab() {
    if (FRegrabPending) return;
    FRegrabPending = true;
    QTimer::singleShot(0, this, [this] {
      FRegrabPending = false;
      for (HotKey& key : FKeys) {
        Ungrab(FConnection, key.Grabs);
        key.Layout = ReadLayout(FConnection, key.Modifiers, key.VirtualKey);
        GrabAll(FConnection, key.Layout, key.Grabs);
      }
    });
  }

  xcb_connection_t* FConnection;
  std::uint8_t FXkbFirstEvent = 0;
  bool FRegrabPending = false;
  std::vector<HotKey> FKeys;
};

QPointer<HotKeys>& Instance() {
  static QPointer<HotKeys> instance;
  return instance;
}

HotKeys* TheHotKeys(bool create) {
  QPointer<HotKeys>& instance = Instance();
  if (instance || !create) return instance;
  xcb_connection_t* c = XConnection();
  if (!c || xcb_connection_has_error(c)) return nullptr;
  instance = new HotKeys(c);
  return instance;
}

#endif

}  // namespace

bool RegisterHotKey(HWND Wnd, int Id, unsigned Modifiers, unsigned VirtualKey) {
#if QT_CONFIG(xcb)
  if (!IsWindow(Wnd) || SymbolsOf(VirtualKey).empty()) return false;
  HotKeys* keys = TheHotKeys(true);
  if (!keys || keys->Find(Wnd, Id)) return false;
  return keys->Add(Wnd, Id, Modifiers, VirtualKey);
#else
  (void)Wnd, (void)Id, (void)Modifiers, (void)VirtualKey;
  return false;
#endif
}

bool UnregisterHotKey(HWND Wnd, int Id) {
#if QT_CONFIG(xcb)
  HotKeys* keys = TheHotKeys(false);
  return keys && keys->Remove(Wnd, Id);
#else
  (void)Wnd, (void)Id;
  return false;
#endif
}
