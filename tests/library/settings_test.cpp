/*
 * Tests load_settings, which reads settings.json from a library folder and returns Settings
 * together with an optional English and Polish warning. The defaults are a grid step of 2, the
 * system theme, watching enabled and the default telemetry folder. A bad key falls back to its
 * default, and its complaint joins one warning behind a "settings <path>: " prefix. A problem with
 * the whole file gives a single warning of its own and leaves every value at its default. The file
 * also checks how a write-back through lift_exclusions keeps number text that an f64 cannot hold.
 */
#include "library/settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "library/exclusion_list.h"
#include "support/ibt_writer.h"
#include "support/special_files.h"

namespace qel {
namespace {

// Each test gets its own TempDir, so a settings.json written in one test is never seen by another.
class SettingsTest : public ::testing::Test {
protected:
    void write(const std::string& text) {
        // Binary mode writes the text byte for byte, without newline translation. The temporary
        // stream closes at the end of the statement, before load reads the file.
        std::ofstream(dir_ / "settings.json", std::ios::binary) << text;
    }
    std::pair<Settings, std::optional<Bilingual>> load() { return load_settings(dir_.path()); }
    // This is the English lead shared by every per-key warning; whole-file warnings do not use it.
    std::string prefix() const { return "settings " + (dir_ / "settings.json").string() + ": "; }

    TempDir dir_;
};

// An absent folder is not an error: there is no warning, every value is a default, and loading
// does not create the folder.
TEST_F(SettingsTest, MissingFileOrFolderGivesDefaultsSilently) {
    auto [s, warning] = load_settings(dir_ / "no-such-library");
    EXPECT_FALSE(warning.has_value());
    EXPECT_EQ(s.grid_step_m, 2.0);
    EXPECT_EQ(s.theme, Theme::System);
    EXPECT_TRUE(s.watch_enabled);
    EXPECT_EQ(s.telemetry_dir, default_telemetry_dir());
    EXPECT_FALSE(std::filesystem::exists(dir_ / "no-such-library"));
}

// Empty text, a top-level array and a top-level null each give one warning starting "corrupt
// settings file <path>: ". That warning is not wrapped in the per-key prefix, and the grid step
// stays at its default.
TEST_F(SettingsTest, WholeFileProblemsAreOneUnwrappedWarning) {
    const std::string path = (dir_ / "settings.json").string();
    struct Case {
        const char* text;
        std::string en_start;
    };
    const Case cases[] = {
        {"", "corrupt settings file " + path + ": "},
        {"[]",
         "corrupt settings file " + path + ": a JSON object was expected; using the defaults"},
        {"null",
         "corrupt settings file " + path + ": a JSON object was expected; using the defaults"},
    };
    for (const Case& c : cases) {
        write(c.text);
        auto [s, warning] = load();
        ASSERT_TRUE(warning.has_value()) << c.text;
        // Only the start is compared, because the parser's detail for empty text is not fixed
        // here. The check after the loop asks only that this detail carries a line position.
        EXPECT_EQ(warning->en.substr(0, c.en_start.size()), c.en_start) << warning->en;
        EXPECT_EQ(s.grid_step_m, 2.0);
    }
    write("");
    EXPECT_NE(load().second->en.find(" at line "), std::string::npos);
}

// A directory with the file's name cannot be read as a file, so it gives a "cannot read settings"
// warning, and the Polish text says the defaults are used.
TEST_F(SettingsTest, FolderInPlaceOfTheFileIsAReadWarning) {
    std::filesystem::create_directory(dir_ / "settings.json");
    auto [s, warning] = load();
    ASSERT_TRUE(warning.has_value());
    // rfind with a start position of 0 serves as a starts-with test.
    EXPECT_EQ(warning->en.rfind("cannot read settings " + (dir_ / "settings.json").string(), 0),
              0u);
    EXPECT_NE(warning->pl.find("; używam domyślnych"), std::string::npos);
}

// Opening a FIFO that has no writer could block a reader, so this test only needs load to return
// with a warning. It is skipped when the system cannot make a FIFO.
TEST_F(SettingsTest, FifoDoesNotHang) {
    if (!test::make_fifo(dir_ / "settings.json")) GTEST_SKIP() << "no FIFOs on this system";
    auto [s, warning] = load();
    EXPECT_TRUE(warning.has_value());
}

// Values of the wrong JSON type are reported in a fixed order: grid step, theme, watch_enabled,
// then each bad exclusion. That order differs from the document's order. Strings are not coerced
// ("2", "false"), theme names are case-sensitive, bad exclusions are shown as compact JSON, and an
// unknown key draws no warning.
TEST_F(SettingsTest, BadKeysWarnInKeyOrder) {
    write(R"({"excluded": [5, {"recording": " "}], "watch_enabled": "false", "theme": "Dark",
              "grid_step_m": "2", "unknown": {"a": 1}})");
    auto [s, warning] = load();
    ASSERT_TRUE(warning.has_value());
    EXPECT_EQ(warning->en,
              prefix() +
                  "grid step \"2\" is not a number, using 2; unknown theme \"Dark\" (allowed "
                  "\"system\", \"light\", \"dark\"), using \"system\"; watch_enabled \"false\" is "
                  "neither true nor false, using true; skipped an invalid exclusion 5; skipped an "
                  "invalid exclusion {\"recording\":\" \"}");
    EXPECT_EQ(warning->pl,
              "ustawienia " + (dir_ / "settings.json").string() +
                  ": krok siatki \"2\" nie jest liczbą, używam 2; nieznany motyw \"Dark\" "
                  "(dozwolone \"system\", \"light\", \"dark\"), używam \"system\"; watch_enabled "
                  "\"false\" nie jest wartością true ani false, używam true; pominięto "
                  "niepoprawne wykluczenie 5; pominięto niepoprawne wykluczenie "
                  "{\"recording\":\" \"}");
    EXPECT_TRUE(s.watch_enabled);
    EXPECT_TRUE(s.excluded.empty());
}

// In the table, a null warning means none is expected and an empty warning_pl means the Polish
// text is not compared. Range checks such as a non-positive grid step come after the type
// complaints; see the -2 case, where the exclusion is listed first. With a repeated key the later
// value wins. Numbers beyond f64 range read as ±inf, numbers too small read as a zero of their
// sign, and a theme of 1e999 is echoed as null.
TEST_F(SettingsTest, ValuesAndChecksAfterTheKeys) {
    struct Case {
        const char* text;
        double grid;
        const char* warning;          // nullptr: none
        const char* warning_pl = "";  // "": not checked
        Theme theme = Theme::System;
        std::size_t excluded = 0;
    };
    const Case cases[] = {
        {R"({"grid_step_m": 0.5})", 0.5, nullptr},
        {R"({"grid_step_m": 3})", 3.0, nullptr},
        {R"({"grid_step_m": 0})", 2.0, "grid step 0 is not a positive number, using 2"},
        {R"({"grid_step_m": -2, "excluded": [true]})", 2.0,
         "skipped an invalid exclusion true; grid step -2 is not a positive number, using 2"},
        {R"({"theme": {"dark": null}, "language": "pl"})", 2.0, nullptr, "", Theme::Dark},
        {R"({"theme": {"dark": 1}})", 2.0,
         "unknown theme {\"dark\":1} (allowed \"system\", \"light\", \"dark\"), using \"system\""},
        {R"({"language": "EN"})", 2.0,
         "unknown language \"EN\" (allowed \"en\", \"pl\"), using \"en\""},
        {R"({"telemetry_dir": null})", 2.0, nullptr},  // checked below
        // A key named twice: the later value counts, also inside an exclusion.
        {R"({"theme":"dark","theme":"light","excluded":[]})", 2.0, nullptr, "", Theme::Light},
        {R"({"grid_step_m": -1e999, "grid_step_m": 0.5})", 0.5, nullptr},
        {R"({"excluded": [{"recording": " ", "recording": "1700000000-abcdef01"}]})", 2.0, nullptr,
         "", Theme::System, 1},
        // A number beyond the f64 range is an infinity; the other keys stay.
        {R"({"grid_step_m": 1e999, "theme": "dark"})", 2.0,
         "grid step inf is not a positive number, using 2",
         "krok siatki inf nie jest dodatnią liczbą, używam 2", Theme::Dark},
        {R"({"grid_step_m": -1e999})", 2.0, "grid step -inf is not a positive number, using 2",
         "krok siatki -inf nie jest dodatnią liczbą, używam 2"},
        {R"({"theme": 1e999, "watch_enabled": false})", 2.0,
         "unknown theme null (allowed \"system\", \"light\", \"dark\"), using \"system\"",
         "nieznany motyw null (dozwolone \"system\", \"light\", \"dark\"), używam \"system\""},
        // A number too small for an f64 is a zero of its sign.
        {R"({"grid_step_m": 2.5e-999, "theme": "dark"})", 2.0,
         "grid step 0 is not a positive number, using 2",
         "krok siatki 0 nie jest dodatnią liczbą, używam 2", Theme::Dark},
        {R"({"grid_step_m": -2.5e-999})", 2.0, "grid step -0 is not a positive number, using 2"},
        {R"({"grid_step_m": 2.5e-999, "grid_step_m": 0.5})", 0.5, nullptr},
    };
    for (const Case& c : cases) {
        write(c.text);
        auto [s, warning] = load();
        EXPECT_EQ(s.grid_step_m, c.grid) << c.text;
        if (c.warning == nullptr) {
            // The telemetry_dir null case does warn (see TelemetryFolder), so the no-warning check
            // is skipped for it.
            if (std::string(c.text).find("telemetry_dir") == std::string::npos) {
                EXPECT_FALSE(warning.has_value()) << c.text << ": " << warning->en;
            }
        } else {
            ASSERT_TRUE(warning.has_value()) << c.text;
            EXPECT_EQ(warning->en, prefix() + c.warning);
            // A non-empty Polish text is what switches its comparison on.
            if (*c.warning_pl) {
                EXPECT_EQ(warning->pl,
                          "ustawienia " + (dir_ / "settings.json").string() + ": " + c.warning_pl);
            }
        }
        EXPECT_EQ(s.theme, c.theme) << c.text;
        EXPECT_EQ(s.excluded.size(), c.excluded) << c.text;
    }
    // Language is not a Case field, so the Polish setting is checked here; each load() reads the
    // file again.
    write(R"({"theme": {"dark": null}, "language": "pl"})");
    EXPECT_EQ(load().first.theme, Theme::Dark);
    EXPECT_EQ(load().first.language, Language::Pl);
}

// lift_exclusions rewrites settings.json with two-space indentation. Members outside the list keep
// number text an f64 cannot hold (1e999, -1e400, 2.5e-999) exactly as written, while real zeros
// such as 0e-999 and 0.000 come out as 0.0. With a repeated key, the later value is kept in its
// own spelling, such as 1E+400. The nested object under "z" is written with its keys sorted.
TEST_F(SettingsTest, WriteBackKeepsNumbersAnF64CannotHold) {
    // Members beside the list, what a write-back of the list makes of them,
    // and what the next read then says of the grid step.
    const std::string zeros = "1" + std::string(400, '0');
    struct Case {
        std::string members;
        std::string written;
        const char* grid_warning;  // nullptr: none
    };
    const Case cases[] = {
        {R"("grid_step_m": 1e999)", R"(  "grid_step_m": 1e999)",
         "grid step inf is not a positive number, using 2"},
        {R"("grid_step_m": -1e400)", R"(  "grid_step_m": -1e400)",
         "grid step -inf is not a positive number, using 2"},
        {R"("grid_step_m": )" + zeros, R"(  "grid_step_m": )" + zeros,
         "grid step inf is not a positive number, using 2"},
        {R"("grid_step_m": 1e999, "grid_step_m": 1E+400)", R"(  "grid_step_m": 1E+400)",
         "grid step inf is not a positive number, using 2"},
        {R"("grid_step_m": -1e999, "grid_step_m": 0.5)", R"(  "grid_step_m": 0.5)", nullptr},
        // Too small for an f64: read as a zero, written back as written;
        // real zeros are zeros.
        {R"("grid_step_m": 2.5e-999)", R"(  "grid_step_m": 2.5e-999)",
         "grid step 0 is not a positive number, using 2"},
        {R"("grid_step_m": -2.5e-999)", R"(  "grid_step_m": -2.5e-999)",
         "grid step -0 is not a positive number, using 2"},
        {R"("grid_step_m": 2.4e-324)", R"(  "grid_step_m": 2.4e-324)",
         "grid step 0 is not a positive number, using 2"},
        {R"("grid_step_m": 0e-999)", R"(  "grid_step_m": 0.0)",
         "grid step 0 is not a positive number, using 2"},
        {R"("grid_step_m": 0.000)", R"(  "grid_step_m": 0.0)",
         "grid step 0 is not a positive number, using 2"},
        {R"("grid_step_m": 2.5e-999, "grid_step_m": 0.0)", R"(  "grid_step_m": 0.0)",
         "grid step 0 is not a positive number, using 2"},
        {R"("z": [1E-400, {"c": -0.1e-999}])", R"(  "z": [
    1E-400,
    {
      "c": -0.1e-999
    }
  ])",
         nullptr},
        {R"("z": {"b/~": [1, -1e400, {"c": 1e999}], "a": 2.0})", R"(  "z": {
    "a": 2.0,
    "b/~": [
      1,
      -1e400,
      {
        "c": 1e999
      }
    ]
  })",
         nullptr},
    };
    for (const Case& c : cases) {
        // An exclusion to lift, and an element the list keeps as it was read.
        write(
            "{" + c.members +
            R"(, "excluded": [{"recording": "1-a"}, {"recording": "x", "excluded_unix": 1e999, "label": 1e-999}]})");
        // Lifting "1-a" drops the first exclusion. The second one is invalid, yet the list keeps
        // it as read, including 1e999 and 1e-999.
        auto lifted = lift_exclusions(dir_.path(), {"1-a"});
        ASSERT_TRUE(lifted.ok()) << lifted.error().en;
        ASSERT_EQ(lifted->lifted, ExclusionSet{"1-a"}) << c.members;
        std::ifstream in(dir_ / "settings.json", std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(text, "{\n" + c.written + R"(,
  "excluded": [
    {
      "recording": "x",
      "excluded_unix": 1e999,
      "label": 1e-999
    }
  ]
})") << c.members;

        auto [s, warning] = load();
        // The grid step is 0.5 only for cases whose members contain the text 0.5; every other case
        // falls back to 2.
        EXPECT_EQ(s.grid_step_m, c.members.find("0.5") == std::string::npos ? 2.0 : 0.5);
        // On the next read, the kept invalid exclusion is printed as parsed: 1e999 as null and
        // 1e-999 as 0.0. Its warning comes before any grid warning.
        const std::string list_warning =
            "skipped an invalid exclusion "
            "{\"recording\":\"x\",\"excluded_unix\":null,\"label\":0.0}";
        ASSERT_TRUE(warning.has_value());
        EXPECT_EQ(warning->en, prefix() + list_warning +
                                   (c.grid_warning ? std::string("; ") + c.grid_warning : ""))
            << c.members;
    }
}

// A non-string value, null included, warns "invalid telemetry folder", and an empty string warns
// "empty telemetry folder"; both fall back to the default folder. A relative path is accepted
// without a warning and kept exactly as given.
TEST_F(SettingsTest, TelemetryFolder) {
    const std::string def = default_telemetry_dir().string();
    write(R"({"telemetry_dir": 5})");
    EXPECT_EQ(load().second->en, prefix() + "invalid telemetry folder 5, using " + def);
    write(R"({"telemetry_dir": null})");
    EXPECT_EQ(load().second->en, prefix() + "invalid telemetry folder null, using " + def);
    write(R"({"telemetry_dir": ""})");
    EXPECT_EQ(load().second->en, prefix() + "empty telemetry folder, using " + def);
    write(R"({"telemetry_dir": "rel/tele", "watch_enabled": false})");
    auto [s, warning] = load();
    EXPECT_FALSE(warning.has_value());
    EXPECT_EQ(s.telemetry_dir, std::filesystem::path("rel/tele"));
    EXPECT_FALSE(s.watch_enabled);
}

}  // namespace
}  // namespace qel
