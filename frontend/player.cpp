// The player's front end of a session: messages over the picture, the state slots, the menu, the
// start screen and the player's settings (see frontend/shell.h and frontend/session.h).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "frontend/cartridge_info.h"
#include "frontend/png_file.h"
#include "frontend/session.h"
#include "frontend/slots.h"

namespace {

// start_page takes main_page's place while no cartridge is loaded; closing the menu and the Back
// rows choose between the two with cartridge_loaded.
enum menu_page : int32_t { main_page, display_page, sound_page, controls_page, files_page, start_page };

// What a row of the menu does.
enum class menu_item : int32_t {
    resume, save, load, load_automatic, reset, display, sound, controls, files, quit, back,
    integer_scaling, smooth, aspect, scanlines, vsync, window_scale, fullscreen,
    volume, latency, mute,
    turbo, focus_pause,
    bind,   // the controls page: a pad button's key
    file,   // the cartridge list: a file
    demo,
};

// rows_of builds rows afresh for each use, so a row is only a snapshot. menu_choose acts on item
// and index and never reads the texts. Turbo rows use index too, 0 to 2 for A, B and C.
struct menu_row {
    menu_item item;
    std::string label;
    std::string value;
    int32_t index = 0;   // bind: the action; file: the file
};

// The settings' indices in player_setting_name's order.
constexpr int32_t setting_integer_scaling = 0, setting_smooth = 1, setting_aspect = 2, setting_vsync = 3,
                  setting_window_scale = 4, setting_volume = 5, setting_latency = 6, setting_focus_pause = 7,
                  setting_turbo_a = 8,
                  setting_scanlines = 11;

// Indexed by console_button's value, so the order must follow that enum.
constexpr const char* button_names[console_button_count] = {"Up", "Down", "Left", "Right", "A", "B",
                                                            "C", "Start", "X", "Y", "Z", "Mode"};

// Rows of the menu shown at once on the cartridge list.
constexpr int32_t list_rows = 16;
// In canvas pixels: sixteen rows of 10 from here reach down to 190.
constexpr int32_t menu_top = 30;
constexpr int32_t row_height = 10;

// context is the session that start_player_front_end registered. A null text becomes an empty one,
// which notify drops.
void on_screen_sink(void* context, const char* text, const char* /*caption*/) {
    static_cast<session*>(context)->notify(text ? text : "");
}

std::string on_off(bool on) { return on ? "on" : "off"; }

// The file of recently opened cartridges beside vorn.conf, newest first.
std::string recent_path(const std::string& config_path) {
    if (config_path.empty()) return "";
    return (std::filesystem::path(config_path).parent_path() / "recent").string();
}

std::vector<std::string> read_recent(const std::string& config_path) {
    std::vector<std::string> paths;
    std::ifstream file(recent_path(config_path));
    // A file that cannot be opened fails the first getline, so the list is simply empty. Ten is
    // also the limit remember_recent writes.
    for (std::string line; std::getline(file, line) && paths.size() < 10;)
        if (!line.empty()) paths.push_back(line);
    return paths;
}

// Reads the list, removes the path if it is there, puts it in front and writes the whole file
// back, so a cartridge opened again moves up instead of appearing twice.
void remember_recent(const std::string& config_path, const std::string& path) {
    const std::string name = recent_path(config_path);
    if (name.empty()) return;
    std::error_code ec;
    // Kept absolute so that an entry still holds when the program starts in another folder.
    // Entries are compared as text, so two spellings of one file count as two.
    const std::string absolute = std::filesystem::absolute(path, ec).string();
    std::vector<std::string> paths = read_recent(config_path);
    paths.erase(std::remove(paths.begin(), paths.end(), absolute), paths.end());
    paths.insert(paths.begin(), absolute);
    if (paths.size() > 10) paths.resize(10);
    std::string text;
    for (const std::string& p : paths) text += p + "\n";
    // The configuration's folder may not exist yet. Failures here and in the write are not
    // reported; the cartridge runs whether or not the list was kept.
    std::filesystem::create_directories(std::filesystem::path(name).parent_path(), ec);
    safe_file_error error;
    write_file_safely(name.c_str(), text.data(), text.size(), &error);
}

// Decides which rows a page has and in what order. menu_pass, menu_choose and draw_menu call it
// with the same arguments, so that menu_.row names the same row when moving, choosing and drawing.
// A new row therefore needs an entry here and a case in menu_choose.
std::vector<menu_row> rows_of(int32_t page, const session& program, const machine& m, int32_t slot,
                              const std::vector<std::string>& file_names, bool muted, bool fullscreen,
                              const key_bindings& keys, const std::string& demo) {
    std::vector<menu_row> rows;
    const player_settings& s = program.settings();
    switch (page) {
    case main_page:
        // Values between < and > are those that left and right step through.
        rows = {{menu_item::resume, "Resume", ""},
                {menu_item::save, "Save state", "< slot " + std::to_string(slot) + " >"},
                {menu_item::load, "Load state", "< slot " + std::to_string(slot) + " >"},
                {menu_item::load_automatic, "Load the state kept at closing", ""},
                {menu_item::reset, "Reset", ""},
                {menu_item::display, "Display settings", ""},
                {menu_item::sound, "Sound", ""},
                {menu_item::controls, "Controls", ""},
                {menu_item::files, "Load a cartridge", ""},
                {menu_item::quit, "Quit", ""}};
        break;
    case start_page:
        rows = {{menu_item::files, "Load a cartridge", ""}};
        // With this row present the ones below it move down by one, so code must go by a row's
        // item and not by its position.
        if (!demo.empty()) rows.push_back({menu_item::demo, "Play the demo cartridge", ""});
        rows.push_back({menu_item::controls, "Controls", ""});
        rows.push_back({menu_item::quit, "Quit", ""});
        break;
    case display_page:
        rows = {{menu_item::integer_scaling, "Integer scaling", on_off(s.integer_scaling)},
                {menu_item::smooth, "Scaling", s.smooth ? "smooth" : "sharp"},
                {menu_item::aspect, "Pixels", s.console_aspect ? "console (4:3)" : "square"},
                {menu_item::scanlines, "Scanlines", on_off(s.scanlines)},
                {menu_item::vsync, "Vsync", on_off(s.vsync)},
                {menu_item::window_scale, "Window size", "< " + std::to_string(s.window_scale) + "x >"},
                {menu_item::fullscreen, "Fullscreen", on_off(fullscreen)},
                {menu_item::back, "Back", ""}};
        break;
    case sound_page:
        rows = {{menu_item::volume, "Volume", "< " + std::to_string(s.volume) + "% >"},
                {menu_item::latency, "Latency", "< " + std::to_string(s.latency_ms) + " ms >"},
                {menu_item::mute, "Sound", muted ? "off" : "on"},
                {menu_item::back, "Back", ""}};
        break;
    case controls_page: {
        for (int32_t i = 0; i < 3; ++i)
            rows.push_back({menu_item::turbo, std::string("Turbo ") + "ABC"[i], on_off(s.turbo[i]), i});
        rows.push_back({menu_item::focus_pause, "Pause without the focus", on_off(s.pause_on_focus_loss)});
        // The board is looked at only when a ROM is loaded. Two pads make a page of 3 + 1 + 24 + 1
        // = 29 rows, four pads one of 53, so this page scrolls as the cartridge list does.
        const int32_t pads = m.rom && m.board.kind.jcart ? 4 : 2;
        for (int32_t pad = 0; pad < pads; ++pad)
            for (int32_t b = 0; b < console_button_count; ++b) {
                const key_action action = pad_action(pad, static_cast<console_button>(b));
                const int32_t key = keys.of(action);
                const int32_t g = s.gamepad[pad][b];
                // The value shows the key and then the gamepad button, as in "none / none" when
                // neither is set. The index is the action itself, which menu_choose stores as the
                // binding to wait for.
                rows.push_back({menu_item::bind, "Pad " + std::to_string(pad + 1) + " " + button_names[b],
                                std::string(key == no_key ? "none" : platform_key_name(static_cast<platform_key>(key))) +
                                    " / " + (g < 0 ? "none" : gamepad_button_name(static_cast<gamepad_button>(g))),
                                static_cast<int32_t>(action)});
            }
        rows.push_back({menu_item::back, "Back", ""});
        break;
    }
    case files_page:
        // The index is a position in file_names, which list_cartridges fills in step with
        // menu_.files, where the path is found.
        for (size_t i = 0; i < file_names.size(); ++i)
            rows.push_back({menu_item::file, file_names[i], "", static_cast<int32_t>(i)});
        rows.push_back({menu_item::back, "Back", ""});
        break;
    default:
        break;
    }
    return rows;
}

const char* page_title(int32_t page) {
    switch (page) {
    case main_page: return "Vorn";
    case display_page: return "Display settings";
    case sound_page: return "Sound";
    case controls_page: return "Controls: Enter, then a key or a gamepad button";
    case files_page: return "Load a cartridge";
    case start_page: return "Vorn";
    default: return "";
    }
}

}  // namespace

void session::notify(const std::string& text) {
    if (!options_.player_front_end) return;
    // One message a line, so that the cause of a failure gets a line of its own.
    std::istringstream lines(text);
    // Only four messages are kept, so of a text with more lines the last four stay. Empty lines
    // take no place.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) notices_.show(line, screen_.clock_ns());
}

void session::start_player_front_end() {
    // The overlay and the message sink keep pointers to this session, so it must stay where it is
    // as long as either can be used.
    overlay_.program = this;
    display_.overlay = &overlay_;
    messages_.show_on_screen(on_screen_sink, this);
    apply_settings();
    // A non-zero result is a refusal. The notice names the mapping by its text up to the first
    // comma, or by all of it when it has none.
    for (const std::string& mapping : options_.player.gamepad_mappings)
        if (screen_.add_gamepad_mapping(mapping.c_str()))
            notify("A gamepad mapping was refused: " + mapping.substr(0, mapping.find(',')));
    screen_.set_title("Vorn");
    menu_.page = start_page;
    menu_.row = 0;
}

// Runs at the start and after each toggle in the menu. Only the display settings are copied here,
// so toggling turbo, for example, changes nothing through this call; the vsync row does its own
// work in menu_choose.
void session::apply_settings() {
    const player_settings& s = options_.player;
    display_.shape.integer_scaling = s.integer_scaling;
    display_.shape.smooth = s.smooth;
    display_.shape.console_aspect = s.console_aspect;
    display_.shape.scanlines = s.scanlines;
    screen_.set_smooth_scaling(s.smooth);
}

// Keeps a setting the menu changed in vorn.conf.
void session::keep_setting(int32_t index) {
    // The value written is read back from options_.player, so a caller must change the setting
    // before calling. With no configuration path the change lasts only for this session.
    if (options_.config_path.empty()) return;
    std::string problem;
    if (write_config_value(options_.config_path, player_setting_name(index),
                           player_setting_value(options_.player, index), problem))
        notify("Couldn't keep the setting: " + problem);
}

// A cartridge has just been loaded: its name in the title and on the picture, what looks wrong
// about it, its battery RAM.
void session::cartridge_started() {
    const machine& m = *console_;
    const std::string name = cartridge_name(m);
    screen_.set_title(("Vorn - " + name).c_str());
    notify("Loaded " + name);
    for (const std::string& doubt : cartridge_doubts(m)) notify(doubt);
    // The slot chosen for the cartridge before does not carry over.
    slot_ = 0;
    // The new cartridge may run at another frame rate. stale is set here as it is when the menu
    // closes or vsync changes.
    pacer_.pal = m.pal();
    pacer_.stale = true;
}

// Returns 0, or 1 when there is no path or the load failed. path may point into menu_.files, as it
// does from the cartridge list, so that list must not be rebuilt before path has been used for the
// last time.
int session::open_cartridge(const char* path) {
    if (!path || !*path) return 1;
    // Both saves read the machine, so they have to come before load_cartridge puts another
    // cartridge in it.
    if (cartridge_loaded()) {
        save_on_close();   // the one left keeps its place, as when the window closes
        battery_.save(*console_);
    }
    if (load_cartridge(path)) {
        notify(std::string("Couldn't load '") + path + "'");
        std::fprintf(stderr, "vorn: couldn't load '%s'\n", path);
        return 1;
    }
    // The rest runs only after a successful load: the battery RAM goes into the new cartridge's
    // machine, and a path that failed never enters the recent list.
    battery_.load(*console_);
    play_.cartridge_changed(*console_);
    remember_recent(options_.config_path, path);
    cartridge_started();
    // Comes after the load because close_menu picks its page by whether a cartridge is loaded.
    close_menu();
    return 0;
}

void session::save_key() {
    // Without the player's front end this key writes state file 1 and uses no slot; load_key reads
    // the same one.
    if (!options_.player_front_end) {
        files_.save_state_file(*console_, 1);
        return;
    }
    std::string outcome;
    // outcome is shown on the picture either way, but goes to stderr only when the save failed.
    if (save_to_slot(*console_, files_, slot_, outcome)) std::fprintf(stderr, "vorn: %s\n", outcome.c_str());
    notify(outcome);
}

void session::load_key() {
    if (!options_.player_front_end) {
        // The tools are told of a new state only when the load worked, as in restore_slot.
        if (files_.load_state_file(*console_, 1) == 0) play_.tools.state_loaded(*console_);
        return;
    }
    restore_slot(slot_);
}

// Every load of a slot (F7, the menu): the machine as it was then, and a message. 0, or 1 (the
// machine left as it was).
int session::restore_slot(int32_t slot) {
    std::string outcome;
    const int result = load_from_slot(*console_, files_, slot, outcome);
    // Told only after a load that worked, since a failed one left the machine as it was.
    if (result == 0) play_.tools.state_loaded(*console_);
    notify(outcome);
    return result;
}

// Every reset the player asks for (Alt+R, the menu).
void session::reset_console() {
    console_->reset_machine();
    // The tools hear of it once the machine has been reset, so what they read is the new state.
    play_.tools.machine_reset();
    notify("Reset");
}

void session::save_on_close() {
    if (!options_.player_front_end) {
        // Without the front end the closing state has number 0, apart from the 1 that save_key
        // writes.
        files_.save_state_file(*console_, 0);
        return;
    }
    if (!cartridge_loaded()) return;
    std::string outcome;
    // The automatic slot is the one the menu loads as the state kept at closing. A failure goes to
    // stderr only, with no notice on the picture.
    if (save_to_slot(*console_, files_, automatic_slot, outcome)) std::fprintf(stderr, "vorn: %s\n", outcome.c_str());
}

void session::apply_turbo() {
    // The count runs in cycles of four calls: 2 and 3 let go, 4 and 5 leave the pads alone, 6 and
    // 7 let go again. At 60 frames a second that makes 60 / 4 = 15 presses.
    ++turbo_frames_;
    // Held turbo buttons let go every other two frames: 15 presses a second.
    if ((turbo_frames_ / 2) % 2 == 0) return;
    constexpr console_button turbo_buttons[3] = {console_button::a, console_button::b, console_button::c};
    for (int32_t i = 0; i < 3; ++i) {
        if (!options_.player.turbo[i]) continue;
        const int32_t bit = 1 << console_button_bit[static_cast<int32_t>(turbo_buttons[i])];
        // A set bit is a released button, so this can only let go and never press. It must work on
        // the pads already read for the frame, or that reading would undo it. Both pads share the
        // three turbo settings.
        console_->pad_state |= bit;
        console_->pad2_state |= bit;
    }
}

// The player's own keys in a pass of the game: the slot, the menu, a screenshot, fast-forward.
void session::player_keys(bool escape_in_window) {
    if (pressed(key_action::next_slot)) {
        // Adding one less than the number of slots steps back by one without going negative: from
        // slot 0 it reaches the last slot.
        slot_ = (slot_ + (held(key_action::step_down) ? state_slot_count - 1 : 1)) % state_slot_count;
        const slot_info info = read_slot(files_, console_->rom_path, slot_);
        notify("State slot " + std::to_string(slot_) + (info.exists ? " (saved " + info.when + ")" : " (empty)"));
    }
    if (pressed(key_action::fast_forward_toggle)) {
        fast_forward_on_ = !fast_forward_on_;
        notify(fast_forward_on_ ? "Fast-forward on" : "Fast-forward off");
    }
    if (pressed(key_action::fast_forward)) notify("Fast-forward");
    if (pressed(key_action::screenshot)) take_screenshot();
    // The gamepads' Guide, or Back and Start together.
    uint32_t pads = 0;
    // Each gamepad is looked at alone, so Back on one and Start on another do not open the menu.
    for (int32_t i = 0; i < screen_.gamepad_count(); ++i) {
        const uint32_t b = screen_.gamepad_buttons(i);
        const uint32_t back_start = 1u << static_cast<int32_t>(gamepad_button::back) |
                                    1u << static_cast<int32_t>(gamepad_button::start);
        if (b & 1u << static_cast<int32_t>(gamepad_button::guide) || (b & back_start) == back_start) pads = 1;
    }
    // Here pad_was_down is only zero or not, while the menu keeps one bit a button in it. When
    // Guide closes the menu its bit is still set, so holding it does not open the menu again.
    const bool pad_menu = pads && !menu_.pad_was_down;
    menu_.pad_was_down = pads;
    if (pressed(key_action::menu) || escape_in_window || pad_menu) open_menu(main_page);
}

// True once for each press. Asking also records the key's state, so a second question about the
// same key in the same pass gets false.
bool session::menu_pressed(platform_key key) {
    const auto k = static_cast<int32_t>(key);
    const bool down = screen_.key_down(key);
    const bool now = down && !menu_.was_down[k];
    menu_.was_down[k] = down;
    return now;
}

bool session::menu_pad_pressed(gamepad_button button) {
    uint32_t down = 0;
    // The buttons of all gamepads are merged, so one held on the first pad hides a press of the
    // same one on the second.
    for (int32_t i = 0; i < screen_.gamepad_count(); ++i) down |= screen_.gamepad_buttons(i);
    const uint32_t bit = 1u << static_cast<int32_t>(button);
    // pad_was_down keeps the buttons of the last look, one bit each.
    const bool now = (down & bit) && !(menu_.pad_was_down & bit);
    // Only this button's bit is renewed; the others keep their old state until they are asked
    // about.
    menu_.pad_was_down = (menu_.pad_was_down & ~bit) | (down & bit);
    return now;
}

void session::open_menu(int32_t page) {
    // The start screen is a page of its own kind and leaves open false, though menu_pass serves
    // both.
    menu_.open = page != start_page;
    menu_.page = page;
    menu_.row = 0;
    menu_.first_row = 0;
    menu_.binding = -1;
    menu_.shown_slot = -2;   // the slots may have changed since it was last open
    // The keys held as it opens (the one that opened it) act only once they are let go.
    for (int32_t k = 0; k < platform_key_count; ++k) menu_.was_down[k] = screen_.key_down(static_cast<platform_key>(k));
    // Every gamepad button counts as held at first. menu_pad_pressed clears a bit when it finds
    // the button up, so only a press after that counts.
    menu_.pad_was_down = ~0u;
    // The folder is read once as the page opens, not for every picture, so files added meanwhile
    // appear the next time.
    if (page == files_page) list_cartridges();
}

void session::close_menu() {
    menu_.open = false;
    menu_.binding = -1;
    // The page is set even though the menu is closed, so that without a cartridge the start screen
    // is there.
    menu_.page = cartridge_loaded() ? main_page : start_page;
    // The keys of the menu must come up before they count for the game.
    for (int32_t a = 0; a < key_action_count; ++a) {
        const int32_t key = options_.keys.key[a];
        // no_key is tested first because it is not a key that key_down could be asked about.
        was_down_[a] = key != no_key && screen_.key_down(static_cast<platform_key>(key));
    }
    pacer_.stale = true;
}

// The cartridge list: the recent files first, then the folder last used (or the current one).
void session::list_cartridges() {
    menu_.files.clear();
    menu_.file_names.clear();
    std::vector<std::string> recent = read_recent(options_.config_path);
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::current_path(ec);
    // recent[0] is the cartridge opened last, so its folder is the one listed, even when that file
    // itself is gone.
    if (!recent.empty()) folder = std::filesystem::path(recent[0]).parent_path();
    // Files that no longer exist are left out of the menu but stay in the recent file.
    for (const std::string& p : recent)
        if (std::filesystem::is_regular_file(p, ec)) menu_.files.push_back(p);
    std::vector<std::string> found;
    // The error code keeps a folder that cannot be read from throwing: the loop ends and the
    // recent files remain. Folders inside it are not entered.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::string ext = it->path().extension().string();
        // The cast to unsigned char matters because tolower is undefined for negative values.
        // Lower case lets ".BIN" match as well.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext == ".bin" || ext == ".md" || ext == ".gen" || ext == ".smd") found.push_back(it->path().string());
    }
    // Directory order is unspecified, so the paths are sorted to give the same list each time.
    std::sort(found.begin(), found.end());
    for (const std::string& p : found)
        if (std::find(menu_.files.begin(), menu_.files.end(), p) == menu_.files.end()) menu_.files.push_back(p);
    // Made last and in the same order, so one index fits both files and file_names.
    for (const std::string& p : menu_.files) menu_.file_names.push_back(cartridge_file_name(p.c_str()));
}

void session::take_screenshot() {
    const machine& m = *console_;
    if (!cartridge_loaded()) return;
    // When the machine's picture has no lines, one made from its state is used instead; with
    // neither, nothing is written.
    const frame_picture* shown = m.picture.lines ? &m.picture : picture_of_state(&m.vdp, m.state_picture);
    if (!shown) return;
    const int32_t pitch = frame_buffer_width * 4;
    // The picture is drawn into a buffer of its own, at 32 bits with the display's settings, so
    // the menu and messages on the host's copy do not get into the file.
    std::vector<uint8_t> buffer(static_cast<size_t>(pitch) * frame_buffer_height);
    show_picture(*shown, {buffer.data(), frame_buffer_width, frame_buffer_height, pitch, 32}, display_.settings);
    std::vector<uint8_t> rgb(static_cast<size_t>(picture_width) * shown->lines * 3);
    // Copies only the picture, skipping the margin at the left and top. The buffer holds blue
    // first and the PNG wants red first, hence 2 - c: for red, c is 0 and byte 2 is read.
    for (int32_t y = 0; y < shown->lines; ++y)
        for (int32_t x = 0; x < picture_width; ++x)
            for (int32_t c = 0; c < 3; ++c)
                rgb[(static_cast<size_t>(y) * picture_width + x) * 3 + c] =
                    buffer[static_cast<size_t>(picture_margin + y) * pitch + (picture_margin + x) * 4 + (2 - c)];
    const std::string folder = screenshot_folder(files_);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    char when[32] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local)) std::strftime(when, sizeof when, "%Y-%m-%d_%H-%M-%S", &local);
    std::string base = state_base_name(m.rom_path);
    if (base.empty()) base = "vorn";
    std::string name = folder + "/" + base + "_" + when + ".png";
    // The name is exact to the second, so a second shot within it gets _2, the next one _3.
    for (int32_t n = 2; std::filesystem::exists(name, ec) && n < 100; ++n)
        name = folder + "/" + base + "_" + when + "_" + std::to_string(n) + ".png";
    std::vector<uint8_t> work;
    safe_file_error error;
    if (write_png(name.c_str(), rgb.data(), picture_width, shown->lines, work, &error))
        notify("Couldn't save the screenshot: " + std::string(error.text));
    else
        notify("Screenshot " + name);
}

// A pass while the menu or the start screen shows: its keys, a picture, a frame's rest.
void session::menu_pass() {
    machine& m = *console_;
    std::vector<menu_row> rows = rows_of(menu_.page, *this, m, slot_, menu_.file_names, sound_muted_,
                                         options_.display.fullscreen != 0, options_.keys, options_.demo_path);
    const int32_t count = static_cast<int32_t>(rows.size());
    // While a control is being bound no key moves the menu; the next press is taken as the new
    // control.
    if (menu_.binding >= 0) {
        // The controls page waits for a key or a gamepad button: Escape gives up.
        const auto action = static_cast<key_action>(menu_.binding);
        // Clearing binding also ends the two loops below, which test it, so one press sets one
        // control. The new control works in this session even when it could not be written.
        auto keep = [&](const std::string& name, const char* value) {
            std::string problem;
            if (!options_.config_path.empty() && write_config_value(options_.config_path, name, value, problem))
                notify("Couldn't keep the control: " + problem);
            menu_.binding = -1;
        };
        // Asked before the loop over all keys, so Escape cannot itself be chosen as a control.
        if (menu_pressed(platform_key::escape)) {
            menu_.binding = -1;
        } else {
            for (int32_t k = 0; k < platform_key_count && menu_.binding >= 0; ++k) {
                if (!menu_pressed(static_cast<platform_key>(k))) continue;
                // binding is the action's number and so its place in the key table. Another action
                // already on this key keeps it.
                options_.keys.key[menu_.binding] = k;
                keep(key_action_name(action), platform_key_name(static_cast<platform_key>(k)));
            }
            for (int32_t g = 0; g < gamepad_button_count && menu_.binding >= 0; ++g) {
                const auto button = static_cast<gamepad_button>(g);
                // Guide is passed over because it opens the menu.
                if (button == gamepad_button::guide || !menu_pad_pressed(button)) continue;
                // Gamepad buttons are stored by pad and console button, not by action, so the
                // place is found by trying which pair gives this action.
                for (int32_t pad = 0; pad < 4; ++pad)
                    for (int32_t b = 0; b < console_button_count; ++b)
                        if (pad_action(pad, static_cast<console_button>(b)) == action) options_.player.gamepad[pad][b] = g;
                // The suffix keeps the gamepad's entry apart from the key's, which uses the bare
                // action name.
                keep(std::string(key_action_name(action)) + ".gamepad", gamepad_button_name(button));
            }
        }
    } else {
        // Every source is asked (each takes its press), so they are combined only afterwards.
        const auto either = [](bool a, bool b) { return a || b; };
        const bool up = either(menu_pressed(platform_key::up), menu_pad_pressed(gamepad_button::up));
        const bool down = either(menu_pressed(platform_key::down), menu_pad_pressed(gamepad_button::down));
        const bool left = either(menu_pressed(platform_key::left), menu_pad_pressed(gamepad_button::left));
        const bool right = either(menu_pressed(platform_key::right), menu_pad_pressed(gamepad_button::right));
        const bool enter = either(menu_pressed(platform_key::enter), menu_pad_pressed(gamepad_button::south));
        const int32_t menu_key = options_.keys.of(key_action::menu);
        // If the menu action is itself on Escape, the later question finds the press already taken
        // and says no, but the first answer still counts.
        const bool back = either(either(menu_pressed(platform_key::escape), menu_pressed(platform_key::backspace)),
                                 either(either(menu_pad_pressed(gamepad_button::east), menu_pad_pressed(gamepad_button::guide)),
                                        menu_key != no_key && menu_pressed(static_cast<platform_key>(menu_key))));
        if (count > 0) {
            // Adding count - 1 moves up without going negative: on the main page's 10 rows, row 0
            // goes to 9 % 10 = 9.
            if (up) menu_.row = (menu_.row + count - 1) % count;
            if (down) menu_.row = (menu_.row + 1) % count;
        }
        if (left) menu_choose(-1);
        if (right) menu_choose(1);
        if (enter) menu_choose(0);
        if (back && !screen_.process_ending()) {
            // Back leaves the main page for the game and any other page for its parent; on the
            // start page it does nothing.
            if (menu_.page == main_page)
                close_menu();
            else if (menu_.page != start_page)
                open_menu(cartridge_loaded() ? main_page : start_page);
        }
    }
    screen_.input_read();
    if (screen_.process_ending()) return;
    // The machine does not run in this pass: its last picture is presented again, with
    // draw_overlay adding the menu.
    display_.present(m);
    pacer_.pause_frame(screen_);
}

// direction is -1 or 1 for left and right and 0 for Enter. Rows that lead somewhere or act at once
// accept only 0, so a stray left or right cannot reset or quit; on and off rows take all three.
void session::menu_choose(int32_t direction) {
    machine& m = *console_;
    const std::vector<menu_row> rows = rows_of(menu_.page, *this, m, slot_, menu_.file_names, sound_muted_,
                                               options_.display.fullscreen != 0, options_.keys, options_.demo_path);
    if (rows.empty()) return;
    menu_.row = std::clamp(menu_.row, 0, static_cast<int32_t>(rows.size()) - 1);
    // Refers to the local rows, so it stays valid when a case below opens another page or rebuilds
    // the file list.
    const menu_row& row = rows[menu_.row];
    player_settings& s = options_.player;
    // The value is flipped first because both calls after it read it from the settings.
    auto toggle = [&](bool& value, int32_t index) {
        value = !value;
        apply_settings();
        keep_setting(index);
    };
    // Enter counts as a step up. The value stops at its limits and does not wrap: a volume of 95
    // goes to 100, and from there back to 90.
    auto step = [&](int32_t& value, int32_t by, int32_t low, int32_t high, int32_t index) {
        value = std::clamp(value + (direction ? direction : 1) * by, low, high);
        keep_setting(index);
    };
    std::string outcome;
    switch (row.item) {
    case menu_item::resume:
        if (direction == 0) close_menu();
        break;
    case menu_item::save:
    case menu_item::load:
        if (direction) {
            // Adding the number of slots first keeps the sum from going negative when stepping
            // left from slot 0.
            slot_ = (slot_ + state_slot_count + direction) % state_slot_count;
        } else if (row.item == menu_item::save) {
            // Saving closes the menu whatever came of it, with the outcome in the notice; a load
            // closes it only when it worked, so another slot can be tried.
            save_key();
            close_menu();
        } else if (restore_slot(slot_) == 0) {
            close_menu();
        }
        break;
    case menu_item::load_automatic:
        if (!direction && restore_slot(automatic_slot) == 0) close_menu();
        break;
    case menu_item::reset:
        if (direction) break;
        reset_console();
        close_menu();
        break;
    case menu_item::display: if (!direction) open_menu(display_page); break;
    case menu_item::sound: if (!direction) open_menu(sound_page); break;
    case menu_item::controls: if (!direction) open_menu(controls_page); break;
    case menu_item::files: if (!direction) open_menu(files_page); break;
    case menu_item::quit:
        // Quit goes through window_proc as a close message, so it takes the same way as any other
        // close sent there.
        if (!direction) window_proc({message_kind::close, 0});
        break;
    case menu_item::back:
        if (!direction) open_menu(cartridge_loaded() ? main_page : start_page);
        break;
    case menu_item::integer_scaling: toggle(s.integer_scaling, setting_integer_scaling); break;
    case menu_item::smooth: toggle(s.smooth, setting_smooth); break;
    case menu_item::aspect: toggle(s.console_aspect, setting_aspect); break;
    case menu_item::scanlines: toggle(s.scanlines, setting_scanlines); break;
    case menu_item::vsync:
        toggle(s.vsync, setting_vsync);
        // The display is asked to follow the console's rate only when the session is paced and
        // vsync is on; synced then holds its answer.
        pacer_.synced = options_.paced && s.vsync && screen_.sync_to_refresh(console_frame_rate(pacer_.pal));
        if (!s.vsync) screen_.sync_to_refresh(0);   // no display refreshes at 0 Hz: presents stop waiting
        pacer_.stale = true;
        break;
    case menu_item::window_scale:
        // The window opens at this size from the next start; a window resized by hand keeps its size.
        step(s.window_scale, 1, 1, 6, setting_window_scale);
        break;
    case menu_item::fullscreen:
        use_display(options_.display.fullscreen == 0);
        break;
    case menu_item::volume: step(s.volume, 10, 0, 100, setting_volume); break;
    case menu_item::latency: step(s.latency_ms, 10, 20, 80, setting_latency); break;
    case menu_item::mute:
        // Muting is not written to the configuration, unlike the volume and latency above.
        sound_muted_ = !sound_muted_;
        break;
    case menu_item::bind:
        if (!direction) {
            // From the next pass on, menu_pass waits for the new control and the rows do not move.
            menu_.binding = row.index;
            // The Enter (or the button) that chose the row is not the new control.
            for (int32_t k = 0; k < platform_key_count; ++k)
                menu_.was_down[k] = screen_.key_down(static_cast<platform_key>(k));
            menu_.pad_was_down = ~0u;
        }
        break;
    // Turbo A, B and C are settings 8, 9 and 10, so the row's index is added to the first.
    case menu_item::turbo: toggle(s.turbo[row.index], setting_turbo_a + row.index); break;
    case menu_item::focus_pause: toggle(s.pause_on_focus_loss, setting_focus_pause); break;
    case menu_item::file:
        if (!direction && row.index < static_cast<int32_t>(menu_.files.size()))
            open_cartridge(menu_.files[row.index].c_str());
        break;
    case menu_item::demo:
        if (!direction) open_cartridge(options_.demo_path.c_str());
        break;
    }
}

void session::draw_overlay(overlay_canvas& canvas) {
    if (menu_showing()) draw_menu(canvas);
    // Drawn after the menu, so a message such as a failed load stays readable on top of it.
    notices_.draw(canvas, screen_.clock_ns());
}

void session::draw_menu(overlay_canvas& canvas) {
    const machine& m = *console_;
    const std::vector<menu_row> rows = rows_of(menu_.page, *this, m, slot_, menu_.file_names, sound_muted_,
                                               options_.display.fullscreen != 0, options_.keys, options_.demo_path);
    const int32_t count = static_cast<int32_t>(rows.size());
    // Drawing can change the chosen row: it is brought back into range if the page has fewer rows
    // now.
    menu_.row = count ? std::clamp(menu_.row, 0, count - 1) : 0;
    // Dimmed twice to a quarter of the brightness. At 8 bits the second pass blackens the same
    // pixels of the chequer again and changes nothing.
    canvas.dim(0, 0, canvas.width(), canvas.height());
    canvas.dim(0, 0, canvas.width(), canvas.height());
    canvas.text(16, 10, page_title(menu_.page), overlay_colour::highlight);
    int32_t top = menu_top;
    if (menu_.page == start_page) {
        canvas.text(16, top, "No cartridge is running.", overlay_colour::white);
        canvas.text(16, top + row_height, "Drop a cartridge file onto this window,", overlay_colour::white);
        canvas.text(16, top + 2 * row_height, "or choose below.", overlay_colour::white);
        // Three lines of text and an empty one push the rows down by 40 pixels.
        top += 4 * row_height;
    }
    // A long list scrolls with the chosen row.
    const int32_t shown = std::min(count, list_rows);
    // Scrolls only as far as the chosen row needs. With 29 rows, 16 shown and the first at 0,
    // choosing row 16 gives 16 - 16 + 1 = 1.
    if (menu_.row < menu_.first_row) menu_.first_row = menu_.row;
    if (menu_.row >= menu_.first_row + shown) menu_.first_row = menu_.row - shown + 1;
    // Needed when the list has become shorter or the page fits whole: count - shown is then 0, and
    // the first row is 0 as well.
    menu_.first_row = std::clamp(menu_.first_row, 0, std::max(count - shown, 0));
    for (int32_t i = menu_.first_row; i < menu_.first_row + shown; ++i) {
        const menu_row& row = rows[i];
        const bool chosen = i == menu_.row;
        const int32_t y = top + (i - menu_.first_row) * row_height;
        const overlay_colour colour = chosen ? overlay_colour::highlight : overlay_colour::white;
        if (chosen) canvas.text(8, y, ">", colour);
        std::string label = row.label;
        // A label of 51 characters or more becomes 47 and three dots, 50 in all.
        if (label.size() > 50) label = label.substr(0, 47) + "...";
        canvas.text(16, y, label, colour);
        std::string value = row.value;
        // The item is compared too because turbo rows have indices 0 to 2, which could equal the
        // number of the action being bound.
        if (chosen && menu_.binding == row.index && row.item == menu_item::bind) value = "press a key";
        // The controls page starts its values further left, since a key and a gamepad button
        // together need more room.
        if (!value.empty()) canvas.text(menu_.page == controls_page ? 160 : 196, y, value, colour);
    }
    // Beside the slot rows: the slot's time and its picture.
    if (menu_.page == main_page && count && (rows[menu_.row].item == menu_item::save || rows[menu_.row].item == menu_item::load ||
                                            rows[menu_.row].item == menu_item::load_automatic)) {
        const int32_t slot = rows[menu_.row].item == menu_item::load_automatic ? automatic_slot : slot_;
        // Read from the disk when the slot changes, not for every picture.
        if (menu_.shown_slot != slot) {
            // Saving closes the menu and open_menu clears shown_slot, so what is kept here does
            // not outlast a save made from the menu.
            menu_.shown_info = read_slot(files_, m.rom_path, slot);
            menu_.shown_slot = slot;
        }
        const slot_info& info = menu_.shown_info;
        const int32_t x = canvas.width() - thumbnail_width - 12;
        const int32_t y = canvas.height() - 100;
        // The panel has 64 pixels for the picture and 14 for the line below, with a border of 2 at
        // the left and top.
        canvas.fill(x - 2, y - 2, thumbnail_width + 4, 64 + 14, overlay_colour::panel);
        if (info.thumbnail_height) canvas.image(x, y, info.thumbnail.data(), thumbnail_width, info.thumbnail_height);
        // Drops the first five characters of the time. substr throws on a shorter text, so an
        // existing slot must have at least five.
        canvas.text(x, y + 64, info.exists ? info.when.substr(5) : "empty", overlay_colour::grey);
    }
}
