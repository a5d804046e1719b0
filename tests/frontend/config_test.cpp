// The command line and the key configuration file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <filesystem>
#include <optional>

#include "frontend/config.h"
#include "test_cartridge.h"

namespace {

// Builds an argv the way a shell would hand it over, with the program name at index 0. The name
// must go in before any pointer is taken, because the insert can move the strings. The parameter
// is a copy, so writable pointers from data() stay valid until the call returns. Nothing follows
// the last pointer, not even a null, so the count passed along marks the end.
command_line parse(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "vorn");
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    return parse_command_line(static_cast<int>(argv.size()), argv.data());
}

TEST(command_line, argument_lists_and_their_outcome) {
    struct row {
        const char* name;
        std::vector<std::string> arguments;
        int exit_code;          // -1: the program runs
        // Compared only in rows with a negative exit code; rows that stop the program leave it
        // empty.
        std::string rom;
        std::string text;       // found in the printed text
    };
    const row rows[] = {
        {"no arguments: the default ROM", {}, -1, "", ""},
        {"a path", {"game.bin"}, -1, "game.bin", ""},
        {"a path with spaces, unquoted", {"my", "old", "game.bin"}, -1, "my old game.bin", ""},
        {"options before the path", {"--window", "--scale", "3", "my", "game.bin"}, -1, "my game.bin", ""},
        {"an option after the path is part of the path", {"game", "--window"}, -1, "game --window", ""},
        {"-- ends the options", {"--", "--odd name.bin"}, -1, "--odd name.bin", ""},
        {"a value after =", {"--scale=2", "--pad=6", "--region=jp", "g.bin"}, -1, "g.bin", ""},
        {"--help", {"--help", "game.bin"}, 0, "", "Usage: vorn [OPTIONS] ROM"},
        {"-h", {"-h"}, 0, "", "--fullscreen"},
        {"--version", {"--version"}, 0, "", "vorn 0."},
        {"an unknown option", {"--turbo", "game.bin"}, 2, "", "vorn: unknown option '--turbo'\nUsage:"},
        {"a scale out of range", {"--scale", "7", "game.bin"}, 2, "", "from 1 to 6, not '7'"},
        {"a scale that is no number", {"--scale", "big"}, 2, "", "not 'big'"},
        {"a scale with no value", {"--scale"}, 2, "", "'--scale' needs a number"},
        {"a pad of five buttons", {"--pad", "5"}, 2, "", "'--pad' needs 3 or 6, not '5'"},
        {"an unknown region", {"--region", "mars"}, 2, "", "us, eu or jp, not 'mars'"},
        {"a save folder that is empty", {"--save-dir="}, 2, "", "needs a folder"},
        {"a value for a switch", {"--window=yes"}, 2, "", "'--window' takes no value"},
    };
    // Each row is parsed from scratch, so no option carries over to the next, and SCOPED_TRACE
    // puts the row's name into a failure message.
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        const command_line line = parse(c.arguments);
        EXPECT_EQ(line.exit_code, c.exit_code);
        if (c.exit_code < 0) {
            EXPECT_EQ(line.options.rom, c.rom);
        }
        // A substring search, so a row needs to quote only a telling part of the message. An empty
        // expected text is found at position 0 of any string, so rows that leave it empty pass
        // here whatever was printed.
        EXPECT_NE(line.text.find(c.text), std::string::npos) << line.text;
    }
}

// Parses once without options to pin the defaults, then once with values that differ from the
// defaults for pacing, scale, pad and region, so an option that is accepted but never stored shows
// up.
TEST(command_line, options_reach_their_settings) {
    const command_line defaults = parse({"g.bin"});
    // Compared with the global display_config rather than a literal, so changing the built-in
    // default does not break this check.
    EXPECT_EQ(defaults.options.display.fullscreen, display_config.fullscreen) << "the built-in default";
    EXPECT_TRUE(defaults.options.paced);
    EXPECT_EQ(defaults.options.scale, 1);
    EXPECT_EQ(defaults.options.pad_buttons, 3);
    EXPECT_EQ(defaults.options.region, console_region::automatic);

    // The folder name contains a space but is a single argument, so it must arrive whole, unlike
    // the ROM path, which is joined from several arguments.
    const command_line all = parse({"--fullscreen", "--unpaced", "--scale", "4", "--pad", "6", "--region", "eu",
                                    "--save-dir", "/tmp/my saves", "--desktop", "g.bin"});
    // Stops the test if the line was refused, since the options checked below would then say
    // nothing about the individual switches.
    ASSERT_EQ(all.exit_code, -1) << all.text;
    EXPECT_EQ(all.options.display.fullscreen, 1);
    EXPECT_FALSE(all.options.paced);
    EXPECT_EQ(all.options.scale, 4);
    EXPECT_EQ(all.options.pad_buttons, 6);
    EXPECT_EQ(all.options.region, console_region::europe);
    EXPECT_EQ(all.options.save_dir, "/tmp/my saves");
    EXPECT_TRUE(all.options.desktop);
    // Both switches write the same field, so their order on the command line decides: --fullscreen
    // sets 1, then --window sets it back to 0.
    EXPECT_EQ(parse({"--fullscreen", "--window", "g"}).options.display.fullscreen, 0) << "the last one wins";
    EXPECT_EQ(parse({"--region", "us"}).options.region, console_region::americas);
    EXPECT_EQ(parse({"--region", "jp"}).options.region, console_region::japan);
}

// Feeds nine lines to the parser, good and bad mixed, to show that a bad line costs only itself.
// Parsing goes on after it, and the bindings start from the defaults, so whatever a line fails to
// change keeps its default key.
TEST(key_config, lines_remap_and_bad_lines_are_named_and_ignored) {
    key_bindings keys = default_key_bindings();
    std::vector<std::string> problems;
    const int bad = parse_key_bindings("# my keys\n"
                                       "pad1.a = j        # jump on J\n"
                                       "\n"
                                       "  pad2.mode=Space\n"
                                       "pad1.b = hyper\n"
                                       "jump = k\n"
                                       "pad1.c\n"
                                       "pad1.start =\n"
                                       "pause = none\n",
                                       keys, problems);
    EXPECT_EQ(bad, 4);
    EXPECT_EQ(problems, (std::vector<std::string>{"line 5: unknown key 'hyper'", "line 6: unknown action 'jump'",
                                                  "line 7: expected 'action = key', not 'pad1.c'",
                                                  "line 8: no key for 'pad1.start'"}));
    const key_bindings defaults = default_key_bindings();
    // Pads count from 0 in the code and from 1 in the file, so pad1.a is pad_action(0, a). The
    // trailing comment on that line must not become part of the key name.
    EXPECT_EQ(keys.of(pad_action(0, console_button::a)), int32_t(platform_key::j));
    EXPECT_EQ(keys.of(pad_action(1, console_button::mode)), int32_t(platform_key::space)) << "names in any case";
    // The word none unbinds an action and is valid, whereas an empty value, as for pad1.start, is
    // an error.
    EXPECT_EQ(keys.of(key_action::pause), no_key);
    for (key_action kept : {pad_action(0, console_button::b), pad_action(0, console_button::c),
                            pad_action(0, console_button::start)})
        EXPECT_EQ(keys.of(kept), defaults.of(kept)) << key_action_name(kept) << " keeps its default";
}

// Covers a text that mixes key lines with player settings. Names match in any case, the first
// valid line for a name or key wins, and each later clash is reported along with the line it
// collides with.
TEST(key_config, settings_duplicates_and_names_in_any_case) {
    key_bindings keys = default_key_bindings();
    player_settings settings;
    std::vector<std::string> problems;
    const int bad = parse_config("PAD1.A = j\n"
                                 "Display.Integer_Scaling = off\n"
                                 "display.aspect = console\n"
                                 "sound.volume = 70\n"
                                 "sound.latency_ms = 500\n"
                                 "pad1.a = k\n"
                                 "pad2.b = J\n"
                                 "display.smooth = maybe\n"
                                 "display.integer_scaling = on\n"
                                 "input.turbo_b = on\n",
                                 keys, settings, problems);
    EXPECT_EQ(bad, 5);
    EXPECT_EQ(problems, (std::vector<std::string>{
                            "line 5: '500' is not a number from 20 to 80",
                            "line 6: 'pad1.a' is given a key again (first on line 1)",
                            "line 7: key 'J' is already pad1.a's (line 1)",
                            "line 8: 'maybe' is neither on nor off",
                            "line 9: 'display.integer_scaling' is set again (first on line 2)",
                        }));
    EXPECT_EQ(keys.of(pad_action(0, console_button::a)), int32_t(platform_key::j)) << "the first line holds";
    EXPECT_EQ(keys.of(pad_action(1, console_button::b)), default_key_bindings().of(pad_action(1, console_button::b)));
    EXPECT_FALSE(settings.integer_scaling);
    EXPECT_TRUE(settings.console_aspect);
    EXPECT_EQ(settings.volume, 70);
    EXPECT_EQ(settings.latency_ms, 50) << "a bad value keeps the default";
    EXPECT_FALSE(settings.smooth);
    EXPECT_TRUE(settings.turbo[1]);
    // Takes each setting's current value as text and sets it again on a fresh copy. A result of 0
    // means accepted, so a setting whose written form its own reader refuses fails here by name.
    for (int32_t i = 0; i < player_setting_count; ++i) {
        std::string problem;
        player_settings copy = settings;
        EXPECT_EQ(set_player_setting(copy, i, player_setting_value(settings, i), problem), 0)
            << player_setting_name(i) << ": every value written reads back";
    }
}

TEST(key_config, a_changed_setting_keeps_the_rest_of_the_file) {
    const std::string text = "# mine\npad1.a = j\nDisplay.Smooth = off   # sharp\n";
    // The name is matched in any case and rewritten in the spelling passed in. Only the value
    // changes; the other lines and the trailing comment with its spacing survive.
    EXPECT_EQ(config_text_with(text, "display.smooth", "on"), "# mine\npad1.a = j\ndisplay.smooth = on   # sharp\n");
    // A name the text does not hold yet is appended as a new last line.
    EXPECT_EQ(config_text_with(text, "sound.volume", "40"), text + "sound.volume = 40\n");
    EXPECT_EQ(config_text_with("", "pause", "p"), "pause = p\n");

    scratch_directory directory;
    std::string problem;
    // Nothing in this test creates conf/vorn beforehand, so the write has to make the missing
    // folders itself.
    ASSERT_EQ(write_config_value("conf/vorn/vorn.conf", "sound.volume", "40", problem), 0) << problem;
    // The second write must replace the first. Had it appended another line, the reader would meet
    // a repeated setting, and the clean result and the value 30 expected below would not both
    // hold.
    ASSERT_EQ(write_config_value("conf/vorn/vorn.conf", "sound.volume", "30", problem), 0) << problem;
    key_bindings keys = default_key_bindings();
    player_settings settings;
    std::vector<std::string> problems;
    EXPECT_EQ(read_config("conf/vorn/vorn.conf", keys, settings, problems), 0);
    EXPECT_EQ(settings.volume, 30);
    // Here blocked/file is a regular file, so no folder can be made at that path and the write has
    // to fail. The temporary stream closes at the end of its statement, so the file exists before
    // the write is tried.
    std::filesystem::create_directories("blocked");
    std::ofstream("blocked/file") << "x";
    EXPECT_EQ(write_config_value("blocked/file/vorn.conf", "sound.volume", "40", problem), 1);
    EXPECT_NE(problem.find("blocked/file/vorn.conf"), std::string::npos) << problem;
}

// Turns every index into a name and back. If two actions shared a name, the lookup could return
// only one of their indexes, and the other would fail, so the round trip proves the names unique.
TEST(key_config, every_action_has_a_unique_name_and_a_default) {
    const key_bindings defaults = default_key_bindings();
    for (int32_t i = 0; i < key_action_count; ++i) {
        const char* name = key_action_name(static_cast<key_action>(i));
        EXPECT_EQ(key_action_by_name(name), i) << name;
    }
    EXPECT_EQ(defaults.of(pad_action(0, console_button::a)), int32_t(platform_key::a));
    EXPECT_EQ(defaults.of(pad_action(0, console_button::b)), int32_t(platform_key::s));
    EXPECT_EQ(defaults.of(pad_action(0, console_button::start)), int32_t(platform_key::enter));
    EXPECT_EQ(defaults.of(key_action::fast_forward), int32_t(platform_key::tab));
    // The same round trip for the key names, which the configuration file relies on to name keys.
    for (int32_t i = 0; i < platform_key_count; ++i)
        EXPECT_EQ(platform_key_by_name(platform_key_name(static_cast<platform_key>(i))), i);
}

// Checks where the path comes from, then reads that path in three states: absent, partly valid,
// and a folder in place of a file. The environment belongs to the whole process, so the old values
// are put back at the end.
TEST(key_config, the_file_comes_from_the_users_config_folder) {
    scratch_directory directory;
    // The optional keeps an unset variable apart from one set to an empty string. The text is
    // copied, because a later setenv or unsetenv may invalidate the pointer getenv returned.
    const std::optional<std::string> saved_config =
        std::getenv("XDG_CONFIG_HOME") ? std::optional<std::string>(std::getenv("XDG_CONFIG_HOME")) : std::nullopt;
    const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    const std::string here = std::filesystem::current_path().string();

    setenv("XDG_CONFIG_HOME", (here + "/config").c_str(), 1);
    EXPECT_EQ(key_config_path(), here + "/config/vorn/vorn.conf");
    // With this variable gone, the path falls back to .config below HOME, which is pointed at the
    // test's own folder so that the user's real file is not read.
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", here.c_str(), 1);
    const std::string path = key_config_path();
    EXPECT_EQ(path, here + "/.config/vorn/vorn.conf");

    key_bindings keys = default_key_bindings();
    std::vector<std::string> problems;
    EXPECT_EQ(read_key_config(path, keys, problems), 0) << "no file: the defaults, silently";
    EXPECT_TRUE(problems.empty());

    std::filesystem::create_directories(here + "/.config/vorn");
    // The bytes spell two lines, pad1.up=w and xyz. The first must take effect although the second
    // is refused, hence one problem and a changed key.
    write_file(path, {'p', 'a', 'd', '1', '.', 'u', 'p', '=', 'w', '\n', 'x', 'y', 'z', '\n'});
    EXPECT_EQ(read_key_config(path, keys, problems), 1);
    EXPECT_EQ(keys.of(pad_action(0, console_button::up)), int32_t(platform_key::w));
    // Reading from a file adds the path in front of the parser's message and a note on the
    // consequence behind it.
    EXPECT_EQ(problems, (std::vector<std::string>{
                            path + ", line 2: expected 'action = key', not 'xyz' (the line is ignored)"}));

    // Drops the message from the previous read, so the count of one below concerns the folder
    // alone.
    problems.clear();
    EXPECT_EQ(read_key_config(here, keys, problems), 1) << "a folder is no file";
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("cannot be read"), std::string::npos);

    if (saved_config) setenv("XDG_CONFIG_HOME", saved_config->c_str(), 1);
    setenv("HOME", saved_home.c_str(), 1);
}

// A configuration file that tries to hold or flood the program: refused or cut to a short
// printable excerpt, never waited on, never echoed whole.
TEST(key_config, endless_huge_and_binary_files_are_refused_briefly) {
    scratch_directory directory;
    const std::string here = std::filesystem::current_path().string();
    struct row {
        const char* name;
        // Creates the file at the given path.
        std::function<bool(const std::string&)> make;   // false: cannot be set up here
        std::string problem;                            // after "<path>"
    };
    // The first three rows are refused as whole files, so the default keys stay. The last two are
    // read, and only the offending line is ignored.
    const row rows[] = {
        {"a link to /dev/zero",
         [](const std::string& p) { return ::symlink("/dev/zero", p.c_str()) == 0; },
         ": cannot be read (it is a device, not a file); the default keys stay"},
        {"a pipe nobody writes", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; },
         ": cannot be read (it is a pipe (FIFO), not a file); the default keys stay"},
        {"a 10 MB line",
         [](const std::string& p) {
             // 10u << 20 is 10,485,760 bytes, above the limit of 4,194,304 for the whole file, so
             // the size is reported and no line number appears.
             std::ofstream(p) << std::string(10u << 20, 'a') << "\n";
             return true;
         },
         ": cannot be read (longer than 4194304 bytes); the default keys stay"},
        {"a 5 KB line",
         [](const std::string& p) {
             // The file is far below the size limit, but its second line, at 5000 bytes, exceeds
             // the 4096 a line may hold. The valid first line adds no problem.
             std::ofstream(p) << "pad1.a = j\n" << std::string(5000, 'a') << "\n";
             return true;
         },
         ", line 2: longer than 4096 bytes, the most a line may hold (the line is ignored)"},
        {"control bytes",
         [](const std::string& p) {
             // The escape byte must come out as the printable characters \x1B, so that a terminal
             // does not act on it, and the run of 50 letters is cut short and ended with three
             // dots.
             std::ofstream(p) << "pad1.a = \x1B[31mred" << std::string(50, 'z') << "\n";
             return true;
         },
         ", line 1: unknown key '\\x1B[31mredzzzzzzzzzzzzzzzz...' (the line is ignored)"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = here + "/vorn.conf";
        // All rows share one path, so the previous row's entry has to go first. A leftover link
        // would make mkfifo fail, and opening a leftover pipe for writing would wait for a reader.
        // For a link, remove deletes the link and not its target.
        std::filesystem::remove(path);
        if (!r.make(path)) continue;
        key_bindings keys = default_key_bindings();
        std::vector<std::string> problems;
        EXPECT_EQ(read_key_config(path, keys, problems), 1);
        // Comparing the whole list also proves that nothing beyond this one problem was reported.
        EXPECT_EQ(problems, std::vector<std::string>{path + r.problem});
    }
}

}  // namespace

namespace {

TEST(key_config, settings_for_run_ahead_rewind_and_the_gamepad_s_rewind_button) {
    key_bindings keys = default_key_bindings();
    play_settings settings;
    std::vector<std::string> problems;
    const int bad = parse_config("run_ahead = 2\nrewind_buffer = off\ngamepad.rewind = left_shoulder\n"
                                 "run_ahead = 3\nrewind_buffer = maybe\ngamepad.rewind = turbo\nrewind = off\n",
                                 keys, settings, problems);
    EXPECT_EQ(bad, 4);
    EXPECT_EQ(settings.run_ahead, 2);
    EXPECT_FALSE(settings.rewind);
    EXPECT_EQ(settings.rewind_button, static_cast<int32_t>(gamepad_button::left_shoulder));
    EXPECT_EQ(problems, (std::vector<std::string>{"line 4: run_ahead is 0, 1 or 2, not '3'",
                                                  "line 5: rewind_buffer is on or off, not 'maybe'",
                                                  "line 6: unknown gamepad button 'turbo'",
                                                  "line 7: unknown key 'off'"}));   // rewind is the key
    EXPECT_EQ(keys.of(key_action::rewind), static_cast<int32_t>(platform_key::backspace));
}

}  // namespace
