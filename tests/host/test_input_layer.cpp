// The input layer of every host: sequences of key, modifier, shortcut,
// controller and on-screen events with the machine times they are taken
// at, and the bytes the program receives from them.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "host/input/input_layer.h"
#include "support/test_support.h"

namespace {

using host::HostAction;
using host::InputLayer;

// Machine times are in nanoseconds, so this scales the milliseconds of a script: @499 becomes
// 499,000,000.
constexpr std::int64_t kMillisecond = 1'000'000;

// Writes each byte as two upper-case hex digits with one space between bytes, so {0xE0, 0x48}
// gives "E0 48". No bytes give the empty string, which is how the cases below say that the program
// received nothing.
std::string hex(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  char b[4];
  for (std::uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02X", v);
    out += (out.empty() ? "" : " ") + std::string(b);
  }
  return out;
}

// Plays a script of events into a layer, taking the program's bytes after
// each one, as a host does at its flips. Tokens:
//   NAME+ NAME- NAME*   a key of the keyboard down, up, or the host's own
//                       repeat of it (names as usageForName takes them);
//                       (#HH: by USB usage); Ctrl and Alt held are
//                       reported with each event
//   @MS                 the machine time of the takes from here on
//   pad:BUTTON+ / -     a controller's button (pad 0)
//   LeftX=V ...         a controller's axis
//   gone                the controller is unplugged
//   touch:CODE+ / -     an on-screen control for that KeyboardEvent.code
//   blur                the host loses the focus
struct Played {
  // The bytes of all the takes in the order they came, as hex() writes them.
  std::string bytes;
  std::vector<HostAction> actions;
  // Counts events, not keys: a press and its release add one each.
  int leftToSystem = 0;
};

// Handles the tokens in order and ends each one, even a bare @MS, with a take at the current time.
// So @500 alone is enough to collect a repeat that has come due. Time starts at 0 and moves only
// with @MS; a script without it plays in a single instant, where no repeat or long hold can come
// due. One vector serves the whole script because take() adds to what it already holds.
Played play(InputLayer& layer, const std::string& script) {
  Played out;
  std::vector<std::uint8_t> bytes;
  std::int64_t now = 0;
  unsigned mods = 0;
  std::istringstream in(script);
  std::string t;
  // The position of a name is cast to host::PadButton, so the list must keep the order of that
  // enum and have at least kPadButtons entries, or the loop would read past its end.
  const auto buttonOf = [](const std::string& name) {
    const char* names[] = {"South",         "East",   "West",      "North",      "Back",
                           "Guide",         "Start",  "LeftStick", "RightStick", "LeftShoulder",
                           "RightShoulder", "DpadUp", "DpadDown",  "DpadLeft",   "DpadRight"};
    for (int i = 0; i < host::kPadButtons; ++i)
      if (name == names[i]) return static_cast<host::PadButton>(i);
    // ADD_FAILURE marks the test as failed but does not leave the function, so a button must still
    // be returned for the script to go on with.
    ADD_FAILURE() << "no button " << name;
    return host::PadButton::Guide;
  };
  // Matches by position as buttonOf does, so this list is bound in the same way to the order of
  // host::PadAxis and to kPadAxes.
  const auto axisOf = [](const std::string& name) {
    const char* names[] = {"LeftX", "LeftY", "RightX", "RightY", "LeftTrigger", "RightTrigger"};
    for (int i = 0; i < host::kPadAxes; ++i)
      if (name == names[i]) return static_cast<host::PadAxis>(i);
    ADD_FAILURE() << "no axis " << name;
    return host::PadAxis::LeftX;
  };
  while (in >> t) {
    // Made anew for each token, so the ones that yield no outcome (@MS, blur, gone and touch:) add
    // no action and no count at the end of the loop.
    host::InputOutcome o;
    if (t[0] == '@') {
      now = std::stoll(t.substr(1)) * kMillisecond;
    } else if (t == "blur") {
      layer.releaseAll();
      // The script's own record of modifiers is cleared together with the layer's keys; otherwise
      // the next key event would still report a Ctrl or Alt held from before the focus was lost.
      mods = 0;
    } else if (t == "gone") {
      layer.padRemoved(0);
    } else if (t.rfind("pad:", 0) == 0) {
      // Cuts off the four characters of the prefix and the sign at the end: "pad:DpadUp+" has 11
      // characters, so the 6 from position 4 are DpadUp.
      o = layer.padButton(0, buttonOf(t.substr(4, t.size() - 5)), t.back() == '+');
    } else if (t.rfind("touch:", 0) == 0) {
      // The prefix has six characters here, so 7 go in all: "touch:KeyF+" leaves the 4 of KeyF.
      layer.control(host::usageForCode(t.substr(6, t.size() - 7)), t.back() == '+');
    } else if (const auto eq = t.find('='); eq != std::string::npos) {
      o = layer.padAxis(0, axisOf(t.substr(0, eq)), std::stod(t.substr(eq + 1)));
    } else {
      const std::string name = t.substr(0, t.size() - 1);
      // The # form is read as hexadecimal, so #68 is usage 0x68. A usage of 0 counts as an unknown
      // name and fails the check below.
      const unsigned usage = name[0] == '#' ? std::stoul(name.substr(1), nullptr, 16) : host::usageForName(name);
      EXPECT_NE(usage, 0u) << name;
      // The host's repeat counts as down, so NAME* reaches key() with both the down and the repeat
      // argument true.
      const bool down = t.back() != '-';
      unsigned bit = 0;
      if (name == "LeftCtrl" || name == "RightCtrl") bit = host::kModCtrl;
      if (name == "LeftAlt" || name == "RightAlt") bit = host::kModAlt;
      if (name == "LeftMeta" || name == "RightMeta") bit = host::kModMeta;
      // A modifier's bit is set before its press is reported and cleared only after its release
      // is, so both events carry it. Left and right share one bit, and Shift has none.
      if (down) mods |= bit;
      o = layer.key(usage, down, t.back() == '*', mods);
      if (!down) mods &= ~bit;
    }
    if (o.action) out.actions.push_back(*o.action);
    out.leftToSystem += o.leftToSystem ? 1 : 0;
    // Taking after the event means a press goes out at the time in force: in "@100 Up+" it is
    // delivered at 100, and the repeat delay runs from there.
    layer.take(now, bytes);
  }
  out.bytes = hex(bytes);
  return out;
}

// The list holds the actions this host carries out itself. The flag after it is false here and
// true in kPage; there F5, F12, Tab and Ctrl+R are left to the system, while here F12 and Ctrl+R
// go to the program.
const host::InputOptions kWindow{{HostAction::ToggleFullscreen, HostAction::Screenshot, HostAction::Recording,
                                  HostAction::Pause, HostAction::Mute, HostAction::VolumeDown, HostAction::VolumeUp},
                                 false};
// Recording is not in this list, so Ctrl+F11 yields no action here and both F11 events are left to
// the browser.
const host::InputOptions kPage{
    {HostAction::ToggleFullscreen, HostAction::Screenshot, HostAction::Pause, HostAction::Mute}, true};

// Many cases turn on Ctrl and Alt being held back until the next event settles their meaning.
// After LeftCtrl+ nothing is sent. If X+ follows, 1D goes out ahead of 2D; if F12+ follows, the
// shortcut takes the whole chord and neither 1D nor 9D appears; if Ctrl is let go alone, 1D and 9D
// go out together. A key that was already down is untouched by this: X held across Ctrl+F12 still
// gives its 2D and AD.
TEST(InputLayer, KeyModifierShortcutAndRepeatSequencesGiveTheseBytes) {
  const struct {
    const char* what;
    // A reference is enough because kWindow and kPage are constants of the namespace and outlive
    // the table.
    const host::InputOptions& host;
    const char* script;
    const char* bytes;
    std::vector<HostAction> actions;
    int leftToSystem;
  } cases[] = {
      {"a grey key", kWindow, "Up+ Up-", "E0 48 E0 C8", {}, 0},
      {"a key the PC lacks", kWindow, "#68+ #68-", "", {}, 0},
      {"Ctrl tapped alone", kWindow, "LeftCtrl+ LeftCtrl-", "1D 9D", {}, 0},
      {"Ctrl with a key of the program", kWindow, "LeftCtrl+ X+ X- LeftCtrl-", "1D 2D AD 9D", {}, 0},
      {"Alt with a key of the program", kWindow, "RightAlt+ F+ F- RightAlt-", "E0 38 21 A1 E0 B8", {}, 0},
      {"Ctrl+F12: a shortcut, nothing of it reaches the program",
       kWindow,
       "LeftCtrl+ F12+ F12- LeftCtrl-",
       "",
       {HostAction::Screenshot},
       0},
      {"Alt+Enter and Alt+keypad Enter",
       kWindow,
       "LeftAlt+ Enter+ Enter- KeypadEnter+ KeypadEnter- LeftAlt-",
       "",
       {HostAction::ToggleFullscreen, HostAction::ToggleFullscreen},
       0},
      {"Pause", kWindow, "Pause+ Pause-", "", {HostAction::Pause}, 0},
      // The host's repeats of a modifier held back change nothing, on either host.
      {"Ctrl held and repeated, then alone", kWindow, "LeftCtrl+ LeftCtrl* LeftCtrl* LeftCtrl-", "1D 9D", {}, 0},
      {"Ctrl held and repeated, then alone (page)", kPage, "LeftCtrl+ LeftCtrl* LeftCtrl* LeftCtrl-", "1D 9D", {}, 0},
      {"Ctrl held and repeated, then a shortcut",
       kWindow,
       "LeftCtrl+ LeftCtrl* F10+ F10* F10- LeftCtrl* LeftCtrl-",
       "",
       {HostAction::Mute},
       0},
      {"a key held, then Ctrl, then the key let go", kWindow, "X+ LeftCtrl+ X- LeftCtrl-", "2D 1D AD 9D", {}, 0},
      {"a key held, Ctrl+F12, the key let go",
       kWindow,
       "X+ LeftCtrl+ F12+ F12- LeftCtrl- X-",
       "2D AD",
       {HostAction::Screenshot},
       0},
      {"Ctrl+F11 where the host records", kWindow, "LeftCtrl+ F11+ F11- LeftCtrl-", "", {HostAction::Recording}, 0},
      {"Ctrl+F11 where it does not: the browser's", kPage, "LeftCtrl+ F11+ F11- LeftCtrl-", "", {}, 2},
      {"Ctrl+R in the window: the program's", kWindow, "LeftCtrl+ R+ R- LeftCtrl-", "1D 13 93 9D", {}, 0},
      {"Ctrl+R in the page: the browser's", kPage, "LeftCtrl+ R+ R- LeftCtrl-", "", {}, 2},
      {"F5, F12 and Tab in the page: the browser's", kPage, "F5+ F5- F12+ F12- Tab+ Tab-", "", {}, 6},
      {"F12 in the window: the program's", kWindow, "F12+ F12-", "58 D8", {}, 0},
      {"Shift is a key like any", kPage, "LeftShift+ F12- F+ F- LeftShift-", "2A 21 A1 AA", {}, 0},
      // The host's own repeat never reaches the program: the layer repeats.
      {"host repeats of a key", kWindow, "Up+ Up* Up* Up-", "E0 48 E0 C8", {}, 0},
      {"a key down twice", kWindow, "F+ F+ F-", "21 A1", {}, 0},
      {"a release of a key never pressed", kWindow, "F-", "", {}, 0},
      {"the focus lost with keys down",
       kWindow,
       "LeftShift+ Up+ LeftCtrl+ blur Up- LeftShift-",
       "2A E0 48 E0 C8 AA",
       {},
       0},
  };
  for (const auto& c : cases) {
    // A new layer for each case, so keys held or modifiers held back at the end of one script
    // cannot reach the next.
    InputLayer layer(c.host);
    const Played p = play(layer, c.script);
    // All three results are compared each time, so a shortcut has to give its action and also
    // leave no bytes, and a key left to the system must do neither.
    EXPECT_EQ(p.bytes, c.bytes) << c.what;
    EXPECT_EQ(p.actions, c.actions) << c.what;
    EXPECT_EQ(p.leftToSystem, c.leftToSystem) << c.what;
  }
}

// In the first case the press goes out at 0 and the repeats fall due at 500, 591.67 and 683.33 ms,
// so they come with the takes at 500, 592 and 684. With Left pressed at 300 while Up is held, Up
// stops repeating, Left repeats at 800, and letting Left go does not start Up again. After the
// long gap the take at 10000 gives three repeats and the timing starts over from there: the next
// is due at 10091.67, hence nothing at 10091 and one at 10092.
TEST(InputLayer, AHeldKeyRepeatsOnMachineTimeAsThePcKeyboardDoes) {
  // The keyboard's own setting: 500 ms, then every 11/240 x 2 s (91.7 ms).
  const struct {
    const char* what;
    const char* script;
    const char* bytes;
  } cases[] = {
      {"the delay, then the rate", "@0 Up+ @499 @500 @591 @592 @683 @684 Up- @2000", "E0 48 E0 48 E0 48 E0 48 E0 C8"},
      {"let go before the delay", "@0 Up+ @499 Up- @600", "E0 48 E0 C8"},
      {"timed from the take that delivers the press", "@100 Up+ @599 @600", "E0 48 E0 48"},
      {"the key pressed last repeats", "@0 Up+ @300 Left+ @700 @800 Left- @2000", "E0 48 E0 4B E0 4B E0 CB"},
      {"a key let go stops only its own repeat", "@0 Up+ Left+ Up- @500", "E0 48 E0 4B E0 C8 E0 4B"},
      {"after a long gap three at most", "@0 F+ @10000 @10091 @10092", "21 21 21 21 21"},
      {"a modifier held back never repeats", "@0 LeftCtrl+ @5000 LeftCtrl-", "1D 9D"},
      {"Pause does not repeat", "@0 Pause+ @5000", "E1 1D 45 E1 9D C5"},
  };
  for (const auto& c : cases) {
    // With no host actions listed, the Pause key goes to the program as its six bytes instead of
    // pausing the host.
    InputLayer layer({{}, false});
    EXPECT_EQ(play(layer, c.script).bytes, c.bytes) << c.what;
  }
  // The fast setting of BIOS service 03h: 250 ms, then 30 a second.
  InputLayer fast;
  // Both codes are 0. After the press, repeats fall due at 250 and 283.33 ms, so the takes at 250
  // and 284 bring one each, which makes three 21s.
  fast.setTypematic(0, 0);
  EXPECT_EQ(play(fast, "@0 F+ @249 @250 @283 @284").bytes, "21 21 21");
}

// The expected periods are (8 + the low three bits) x 2 to the power of the next two bits / 240 s,
// cut to whole nanoseconds: 0x0B gives 11 x 2 / 240 s, or 91,666,666 ns. The expected delays are
// 250 ms times one more than the low two bits, so 3, 0x0B and 0x1F all give 1000 ms.
TEST(InputLayer, TypematicCodesGiveThePcKeyboardsDelaysAndRates) {
  const struct {
    std::uint8_t code;
    std::int64_t delay, period;
  } cases[] = {
      {0, 250 * kMillisecond, 33'333'333},
      {1, 500 * kMillisecond, 37'500'000},
      {3, 1000 * kMillisecond, 45'833'333},
      {0x0B, 1000 * kMillisecond, 91'666'666},
      {0x1F, 1000 * kMillisecond, 500 * kMillisecond},
  };
  for (const auto& c : cases) {
    // The code is a std::uint8_t, which a stream would print as a character; int makes it a number
    // in the message.
    EXPECT_EQ(host::Typematic::periodNanos(c.code), c.period) << int{c.code};
    EXPECT_EQ(host::Typematic::delayNanos(c.code), c.delay) << int{c.code};
  }
}

// A stick presses and releases at different deflections, so it does not chatter near one
// threshold: -0.49 does not press yet, -0.6 does, -0.45 keeps the key down and -0.3 lets it go. A
// key held from two sources is sent once and released when the last of them lets go. Esc, from
// Back or from the screen, must be held for a second: the touch begun at 500 has lasted 1100 ms at
// the take at 1600, while the earlier one of 500 ms gives nothing.
TEST(InputLayer, ControllersAndScreenControlsHoldTheKeysOfCommands) {
  const struct {
    const char* what;
    const char* script;
    const char* bytes;
    std::vector<HostAction> actions;
  } cases[] = {
      {"d-pad up walks", "pad:DpadUp+ pad:DpadUp-", "E0 48 E0 C8", {}},
      {"A drops the fire", "pad:South+ pad:South-", "21 A1", {}},
      {"B, X, Y: help, music, reset",
       "pad:East+ pad:East- pad:West+ pad:West- pad:North+ pad:North-",
       "3B BB 19 99 06 86",
       {}},
      {"shoulders step",
       "pad:LeftShoulder+ pad:LeftShoulder- pad:RightShoulder+ pad:RightShoulder-",
       "E0 4F E0 CF E0 51 E0 D1",
       {}},
      {"a stick passes its dead zone before it presses",
       "LeftY=-0.3 LeftY=-0.49 LeftY=-0.6 LeftY=-0.45 LeftY=-0.3",
       "E0 48 E0 C8",
       {}},
      {"a stick from one side to the other", "LeftX=-0.9 LeftX=0.9 LeftX=0", "E0 4B E0 CB E0 4D E0 CD", {}},
      {"the right stick looks, pressed it levels",
       "RightY=-1 RightY=0 pad:RightStick+ pad:RightStick- RightY=1",
       "04 84 03 83 02",
       {}},
      {"triggers lower and raise the camera",
       "LeftTrigger=0.7 LeftTrigger=0 RightTrigger=1 RightTrigger=0.1",
       "0C 8C 0D 8D",
       {}},
      {"Start pauses the machine", "pad:Start+ pad:Start-", "", {HostAction::Pause}},
      {"one key from the d-pad and the stick", "pad:DpadUp+ LeftY=-1 pad:DpadUp- LeftY=0", "E0 48 E0 C8", {}},
      {"unplugged while held", "pad:DpadUp+ RightTrigger=1 gone", "E0 48 0D E0 C8 8D", {}},
      {"a held direction repeats", "@0 pad:DpadLeft+ @500 pad:DpadLeft-", "E0 4B E0 4B E0 CB", {}},
      {"Back ends the walk once held a second", "@0 pad:Back+ @999 @1000 pad:Back-", "01 81", {}},
      {"Back let go sooner does nothing", "@0 pad:Back+ @900 pad:Back- @2000", "", {}},
      {"a control of the screen", "touch:ArrowLeft+ touch:ArrowLeft- touch:KeyF+ touch:KeyF-", "E0 4B E0 CB 21 A1", {}},
      {"Esc on the screen only when held", "@0 touch:Escape+ @500 touch:Escape- touch:Escape+ @600 @1600", "01", {}},
      {"a control and a key of the keyboard", "touch:ArrowUp+ Up+ touch:ArrowUp- Up-", "E0 48 E0 C8", {}},
  };
  for (const auto& c : cases) {
    InputLayer layer(kWindow);
    const Played p = play(layer, c.script);
    EXPECT_EQ(p.bytes, c.bytes) << c.what;
    EXPECT_EQ(p.actions, c.actions) << c.what;
  }
  // A host without a pause of its own gets nothing from Start.
  InputLayer bare;
  EXPECT_TRUE(play(bare, "pad:Start+ pad:Start-").actions.empty());
}

// A binding adds a key to a command and leaves the command's default key working, so with
// walk_forward = W both W and Up send E0 48. A key bound elsewhere loses its default meaning:
// after fire = Up, Up sends 21. A modifier bound to a command is still held back, so LeftCtrl
// gives 3B BB only once it is let go without a shortcut.
TEST(InputLayer, TheUsersOwnKeysSendTheirCommandsKeys) {
  const struct {
    const char* bindings;
    const char* script;
    const char* bytes;
  } cases[] = {
      {"walk_forward = W", "W+ W- Up+ Up-", "E0 48 E0 C8 E0 48 E0 C8"},
      {"fire = Up", "Up+ Up- F+ F-", "21 A1 21 A1"},
      {"walk_forward = W, Keypad8", "Keypad8+ Keypad8-", "E0 48 E0 C8"},
      {"help = LeftCtrl", "LeftCtrl+ LeftCtrl-", "3B BB"},
      {"help = LeftCtrl", "LeftCtrl+ F12+ F12- LeftCtrl-", ""},   // shortcuts come first
      // controllers keep the default mapping
      {"fire = Up", "pad:DpadUp+ pad:DpadUp-", "E0 48 E0 C8"},
  };
  for (const auto& c : cases) {
    host::KeyBindings b;
    // parse() returns an empty string on success and otherwise the error, which this check prints.
    ASSERT_EQ(b.parse(c.bindings), "") << c.bindings;
    InputLayer layer(kWindow);
    layer.setBindings(b);
    EXPECT_EQ(play(layer, c.script).bytes, c.bytes) << c.bindings << ": " << c.script;
  }
}

TEST(KeyBindings, ReadAndWrittenAsTheSettingsFileHoldsThem) {
  const struct {
    const char* text;
    const char* error;   // empty: read, and then written as `formatted`
    const char* formatted;
  } cases[] = {
      {"walk_forward = W", "", "walk_forward = W\n"},
      {"walk_forward = w,  keypad8\r\n", "", "walk_forward = W, Keypad8\n"},
      {"# mine\n\nfire = Space   # the bar\nhelp=KeyH", "", "fire = Space\nhelp = H\n"},
      {"fire = W\nwalk_forward = W", "", "walk_forward = W\n"},   // a key goes to the later command
      {"fire = Up", "", "fire = Up\n"},
      {"walk_forward = Up", "", ""},   // its own key is no binding
      {"fire = F5\nfire = F6", "", "fire = F6\n"},
      {"jump = W", "line 1: 'jump' is not a command", ""},
      {"\nfire = Foo", "line 2: 'Foo' is not a key", ""},
      {"fire", "line 1: not 'command = key'", ""},
      {"fire = ", "line 1: a key name is missing for fire", ""},
      {"fire = W,", "line 1: a key name is missing for fire", ""},
  };
  for (const auto& c : cases) {
    host::KeyBindings b;
    // A binding is already in place before parse(). Good text must replace it, so music does not
    // show up in the formatted result, and bad text must leave it as it was.
    ASSERT_EQ(b.bind("music", "M"), "");
    const host::KeyBindings before = b;
    EXPECT_EQ(b.parse(c.text), c.error) << c.text;
    if (*c.error != '\0') {
      // A refused text changes nothing, not even through the lines read before the bad one.
      EXPECT_EQ(b, before) << c.text;
      continue;
    }
    EXPECT_EQ(b.format(), c.formatted) << c.text;
    // What format() writes must read back to equal bindings, and that includes the empty text left
    // when a command is given only its own key.
    host::KeyBindings again;
    EXPECT_EQ(again.parse(b.format()), "");
    EXPECT_EQ(again, b) << c.text;
  }
  host::KeyBindings b;
  ASSERT_EQ(b.parse("fire = Up\nwalk_forward = W"), "");
  // These are USB usages: 0x52 is Up, 0x09 is F and 0x1A is W. The user's key comes first and the
  // command's default key after it.
  EXPECT_EQ(b.keysFor(host::Action::Fire), (std::vector<unsigned>{0x52, 0x09}));
  EXPECT_EQ(b.keysFor(host::Action::WalkForward), (std::vector<unsigned>{0x1A}));   // Up is the fire's now
}

}   // namespace

namespace {

// The default mapping is documented in one table, in the README and the
// manual page, and each command's name in both: what they say is what the
// layer does.
TEST(InputLayer, TheReadmeAndTheManualShowTheControllerMappingAndTheCommands) {
  const std::string readme = testing_support::readFile(testing_support::sourcePath("README.md"));
  const std::string manual = testing_support::readFile(testing_support::sourcePath("host/install/walk13.6"));
  std::vector<std::string> tableLines;
  const std::size_t table = readme.find("| Control | Key | Does |");
  // Without this stop, substr() below would throw on npos when the table's heading is not found.
  ASSERT_NE(table, std::string::npos);
  std::istringstream in(readme.substr(table));
  // The table ends at the first line that does not begin with a bar, so later tables of the README
  // are not searched.
  for (std::string line; std::getline(in, line) && line.rfind("|", 0) == 0;) tableLines.push_back(line);
  for (const host::PadRow& row : host::kPadMapping) {
    // A row that pauses is documented by the word Pause; any other row by the name of its
    // command's default key.
    const std::string key = row.does == host::PadRow::Does::pause
                                ? "Pause"
                                : std::string(host::keyName(host::actionInfo(row.action).usage));
    bool found = false;
    for (const std::string& line : tableLines) {
      // Finds the border between the Control and Key columns; the search starts at 2 to pass the
      // bar and space that open the row.
      const std::size_t bar = line.find(" | ", 2);
      // The control must stand before that border and the key between it and the next one, so a
      // key named only in the Does column does not count. A text not found gives npos, which is
      // less than nothing, so the comparison fails as it should.
      found = found || (line.find(row.control) < bar && line.find(key, bar) < line.find(" | ", bar + 3));
    }
    EXPECT_TRUE(found) << row.control << " -> " << key;
    bool listed = false;
    // A new stream for each row, so every search starts again at the top of the manual. A .BR line
    // counts if it has the control and also the key in parentheses, such as (Pause).
    std::istringstream man(manual);
    for (std::string line; std::getline(man, line);)
      listed = listed || (line.rfind(".BR ", 0) == 0 && line.find(row.control) != std::string::npos &&
                          line.find("(" + key + ")") != std::string::npos);
    EXPECT_TRUE(listed) << "manual: " << row.control << " -> " << key;
  }
  // Command names must stand in backticks in the README, while in the manual the bare name
  // anywhere is enough.
  for (const host::ActionInfo& a : host::kActions) {
    EXPECT_NE(readme.find(std::string("`") + a.name + "`"), std::string::npos) << a.name;
    EXPECT_NE(manual.find(a.name), std::string::npos) << a.name;
  }
}

}   // namespace
