/*
 * Pins down what a device's mod, the bytes that identify a controller, yields: a model name, a
 * version, a verdict on support and a set of capabilities. Devices with a mod are built through
 * with_mod, mostly from tables of mods and expected results. model_version takes the model from
 * the device and the version either from its arguments or, when they are left out, from the mod
 * bytes; check_supported then accepts that version or throws. The first byte decides where the
 * version bytes lie and how the rest is read, so a change to one layout can move several tables at
 * once.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/device.h"
#include "core/model.h"

namespace {

// A fresh device with nothing but set_mod applied, so that the expectations in the tables rest on
// the mod bytes and on the version arguments a test adds.
device with_mod(const byte_vector& mod) {
    device d;
    d.set_mod(mod, false);
    return d;
}

// Rows differ in length because the naming rules read to different depths: {'M'} is named by its
// first byte alone, while a 'q' row goes on to byte 5.
struct name_case {
    byte_vector mod;
    std::wstring name;
};

// The case of the first letter counts: 'K' and 'k', or 'V' and 'v', name different models. For 'q'
// the number is joined from bytes 1 and 5, so 3 with 0x11 gives 311 and 6 with 0x41 gives 641. For
// 'K' bytes 2 and 3 choose a sub-model, and two sub-models may share a name, as 1 and 7 do.
TEST(ModelName, ByLetterAndSubModel) {
    // In the 'T' rows a byte 3 of 'G' or 'g' names the ТЕСК models; the others build their suffix
    // from byte 5. There 0x60 and 0xE0 differ by the 0x80 bit alone, which adds the P part, the
    // same bit that orvan_velt::has_trends looks for.
    const name_case cases[] = {
        {{'G', 0, 0, 0, 0, 0, 0, 0x71}, L"ОРВАН-8"},
        {{'H', 0, 0, 0, 0, 0, 0, 0, 0x71}, L"ОРВАН-7"},
        {{'I', 0, 1, 'A'}, L"ОРВАН-27"},
        {{'J', 0, 3, 'B'}, L"ОРВАН-45"},
        {{0x86, 'B', 0, 0}, L"ОРВАН-45.УК"},
        {{'R', 0, 1, 'A'}, L"ОРВАН-45.C"},
        {{'W', 0, 1, 'A'}, L"ОРВАН-45.ЦC"},
        {{'L', 0, 3, 'A'}, L"ОРВАН-16.П"},
        {{'l'}, L"ОРВАН-16.ТЕСК"},
        {{'M'}, L"ОРВАН-27.ЦР"},
        {{'N'}, L"ОРВАН-27.Ц"},
        {{'O'}, L"ОРВАН-27.ЦУ"},
        {{'P'}, L"ОРВАН-27.РР"},
        {{'m'}, L"ОРВАН-27.2ЦР"},
        {{'n'}, L"ОРВАН-27.2Ц"},
        {{'o'}, L"ОРВАН-27.2ЦУ"},
        {{'p'}, L"ОРВАН-27.2РР"},
        {{'Q'}, L"ОРВАН-27.3"},
        {{'q', 3, 1, 'A', 0, 0x11}, L"О300.311"},
        {{'q', 6, 1, 'A', 0, 0x41}, L"О300.641"},
        {{'K', 0, 3, 'B'}, L"ОРВАН-16.РР"},  // sub-model 1
        {{'K', 0, 4, 'B'}, L"ОРВАН-16.РР"},  // sub-model 7
        {{'K', 0, 1, 'A'}, L"ОРВАН-16"},
        {{'K', 0, 1, 'C'}, L"ОРВАН-16.ЗР"},
        {{'K', 0, 1, 'c'}, L"ОРВАН-16.ЗРС"},
        {{'K', 0, 0, 'b'}, L"ОРВАН-16.УРС"},
        {{'K', 0, 1, 'Z'}, L"ОРВАН-16"},  // index 25: no suffix
        {{'k', 0, 0, 'A'}, L"ОРВАН-16.Р"},
        {{'k', 0, 1, 'A'}, L"ОРВАН-16.Р"},
        {{'V', 1, 1, 'A'}, L"ОРВАН-18.ЦР"},
        {{'V', 2, 1, 'A'}, L"ОРВАН-18.Р"},
        {{'V', 3, 1, 'A'}, L"ОРВАН-18.ЗР"},
        {{'v', 1, 1, 'A'}, L"ОРВАН-КУМР.ЦР"},
        {{'v', 3, 1, 'A'}, L"ОРВАН-КУМР.ЗР"},
        {{'T', 0, 2, 'B', 0, 0x02}, L"ОРВАН-ВЕЛТ.ШИМ"},
        {{'T', 0, 1, 'k', 0, 0x10}, L"ОРВАН-ВЕЛТ.ИТ"},
        {{'T', 0, 4, 'f', 0, 0x60}, L"ОРВАН-ВЕЛТ.П-Ц"},
        {{'T', 0, 4, 'f', 0, 0xE0}, L"ОРВАН-ВЕЛТ.П-P-Ц"},
        {{'T', 0, 4, 'f', 0, 0x28}, L"ОРВАН-ВЕЛТ.П-В"},
        {{'T', 0, 4, 'f', 0, 0x38}, L"ОРВАН-ВЕЛТ.П-Ex"},
        {{'T', 0, 4, 'A', 0, 0x90}, L"ОРВАН-ВЕЛТ.ТОК-P-Ex"},
        {{'T', 0, 4, 'G', 'A', 0}, L"ОРВАН-ВЕЛТ.ТЕСК"},
        {{'T', 0, 1, 'g', 'A', 0}, L"ОРВАН-ВЕЛТ.ТЕСК15"},
    };
    // The rows have no label, so the expected name, turned into UTF-8 for the narrow message
    // stream, tells which one failed.
    for (const auto& c : cases) EXPECT_EQ(with_mod(c.mod).model_name(), c.name) << to_utf8(c.name);
    // A device that never had set_mod called still answers with a name and does not throw.
    EXPECT_EQ(device().model_name(), L"Неизвестный");
}

// Byte 1 picks the variant of a 'V' model, and 1, 2 and 3 are named in the table above. A known
// letter with an unknown variant must throw rather than fall back to the name of an unknown model.
TEST(ModelName, AVariantNoFamilyHasIsRefused) {
    EXPECT_THROW(with_mod({'V', 4, 1, 'A'}).model_name(), device::invalid_mod);
}

// major and minor stand apart from the mod because the mod only chooses the rule here: the first
// 'K' row has 3 in its version byte and is asked for the text of version 2.
struct text_case {
    byte_vector mod;
    int major;
    int minor;
    std::wstring text;
};

// The usual rule counts the minor from 'A', so 'M' with 4 and 'E' gives 4.04. 'J' has named
// releases that break it: 3 'B' covers two releases, and 4 'E' reads 3.05. 'T' hides the minor as
// xx, and 'L' gives 1.07 even for 9 'Z'.
TEST(ModelVersion, Text) {
    // The 'K' rows show why the sub-model must come from the device and not from the arguments.
    // For sub-model 1 the majors 8 and 9 become 1.05 and 1.06, three less than the major, while
    // for {'K', 0, 1, 'C'} the majors 4 and 6 become 1.02 and 1.04, two less.
    const text_case cases[] = {
        {{'J', 0, 3, 'B'}, 3, 'B', L"3.01/3.02"},
        {{'J', 0, 3, 'B'}, 3, 'C', L"3.03"},
        {{'J', 0, 3, 'B'}, 4, 'E', L"3.05"},
        {{'J', 0, 3, 'B'}, 3, 'A', L"3.00"},
        {{'J', 0, 3, 'B'}, 4, 'F', L"4.06"},
        {{'T', 0, 4, 'F', 0, 0}, 4, 'F', L"4.xx"},
        {{'M', 0, 4, 'E'}, 4, 'E', L"4.04"},
        {{'V', 1, 1, 'C'}, 1, 'C', L"1.02"},
        {{0x86, 'B', 0, 0}, 1, 'G', L"1.06"},
        {{'L', 0, 3, 'A'}, 9, 'Z', L"1.07"},
        {{'l'}, 0, 0, L"1.07"},
        // orvan16 sub-models: named releases first, then the sub-model's rule.
        {{'K', 0, 3, 'B'}, 2, 'B', L"1.00"},
        {{'K', 0, 3, 'B'}, 8, 'B', L"1.05"},
        {{'K', 0, 3, 'B'}, 9, 'B', L"1.06"},
        {{'K', 0, 1, 'C'}, 4, 'C', L"1.02"},
        {{'K', 0, 1, 'C'}, 6, 'C', L"1.04"},
        {{'K', 0, 1, 'D'}, 2, 'B', L"1.02"},
        {{'K', 0, 1, 'D'}, 3, 'B', L"1.03"},
        {{'K', 0, 1, 'c'}, 1, 'c', L"1.01"},
        {{'K', 0, 1, 'c'}, 2, 'c', L"1.02"},
        {{'K', 0, 0, 'b'}, 2, 'b', L"1.02"},
        {{'K', 0, 0, 'b'}, 3, 'b', L"1.03"},
        {{'K', 0, 1, 'A'}, 3, 'A', L"3.00"},
        {{'k', 0, 0, 'B'}, 0, 'B', L"1.00"},
    };
    for (const auto& c : cases) {
        const device d = with_mod(c.mod);
        EXPECT_EQ(model_version(d, c.major, c.minor).text(), c.text) << to_utf8(c.text);
    }
}

// How much of a version counts in a comparison depends on the model: the 'T' device orders by
// major alone, the 'V' device by major and then minor.
TEST(ModelVersion, Order) {
    const device t = with_mod({'T', 0, 5, 'A', 0, 0});
    EXPECT_FALSE(model_version(t, 5, 'A') < model_version(t, 5, 'Z'));
    EXPECT_FALSE(model_version(t, 5, 'Z') < model_version(t, 5, 'A'));
    EXPECT_TRUE(model_version(t, 4, 'Z') < model_version(t, 5, 'A'));
    // Equality still sees the minor, so two 'T' versions can be unequal with neither less than the
    // other. Code that takes "not less either way" for "equal" would go wrong here.
    EXPECT_FALSE(model_version(t, 5, 'A') == model_version(t, 5, 'Z'));

    const device v = with_mod({'V', 1, 1, 'B'});
    EXPECT_TRUE(model_version(v, 1, 'B') < model_version(v, 1, 'C'));
    EXPECT_TRUE(model_version(v, 1, 'C') > model_version(v, 1, 'B'));
    // The major outranks the minor: 1 'Z' comes before 2 'A' although 'Z' is the higher letter.
    EXPECT_TRUE(model_version(v, 1, 'Z') < model_version(v, 2, 'A'));
    // Without explicit numbers the version is read from the device's own mod, here bytes 2 and 3.
    EXPECT_TRUE(model_version(v) == model_version(v, 1, 'B'));
}

// refused_text is a pointer rather than a string so that acceptance can be told apart from a text.
struct support_case {
    const char* label;
    byte_vector mod;
    const wchar_t* refused_text;  // null: accepted
};

// Limits belong to a model and sometimes to a major within it. For q 641, version 1.08 is refused
// although 2.00 is accepted, so one highest version would not do. For the velt and tesk models the
// major decides alone: a minor of 'Z' passes under an accepted major.
TEST(ModelVersion, CheckSupported) {
    const support_case cases[] = {
        {"M at its limit", {'M', 0, 4, 'E'}, nullptr},
        {"M newer", {'M', 0, 4, 'F'}, L"4.05"},
        {"p newer", {'p', 0, 2, 'J'}, L"2.09"},
        {"V1 at its limit", {'V', 1, 1, 'C'}, nullptr},
        {"V1 newer", {'V', 1, 1, 'D'}, L"1.03"},
        {"V2 at its limit", {'V', 2, 1, 'F'}, nullptr},
        {"V2 newer", {'V', 2, 2, 'A'}, L"2.00"},
        {"velt TOK major 4", {'T', 0, 4, 'F', 0, 0}, nullptr},
        {"velt TOK major 4, any minor", {'T', 0, 4, 'A', 0, 0}, nullptr},
        {"velt major 5", {'T', 0, 5, 'A', 0, 0}, L"5.xx"},
        {"velt IT major 1", {'T', 0, 1, 'k', 0, 0}, nullptr},
        {"velt IT major 2", {'T', 0, 2, 'k', 0, 0}, L"2.xx"},
        {"tesk15 major 1", {'T', 0, 1, 'g', 'Z', 0}, nullptr},
        {"tesk15 major 2", {'T', 0, 2, 'g', 'A', 0}, L"2.xx"},
        {"velt tesk major 4", {'T', 0, 4, 'G', 'Z', 0}, nullptr},
        {"velt tesk major 5", {'T', 0, 5, 'G', 'A', 0}, L"5.xx"},
        {"q 311 at its limit", {'q', 3, 1, 'S', 0, 0x11}, nullptr},
        {"q 311 newer", {'q', 3, 1, 'T', 0, 0x11}, L"1.19"},
        {"q 321 newer", {'q', 3, 1, 'C', 0, 0x21}, L"1.02"},
        {"q 631 at its limit", {'q', 6, 1, 'L', 0, 0x31}, nullptr},
        {"q 641 major 1", {'q', 6, 1, 'H', 0, 0x41}, nullptr},
        {"q 641 major 1 newer", {'q', 6, 1, 'I', 0, 0x41}, L"1.08"},
        {"q 641 major 2", {'q', 6, 2, 'A', 0, 0x41}, nullptr},
        {"q 641 major 2 newer", {'q', 6, 2, 'B', 0, 0x41}, L"2.01"},
        {"G never refused", {'G', 0, 0, 0, 0, 0, 0, 0xFF}, nullptr},
        {"H never refused", {'H', 0, 0, 0, 0, 0, 0, 0, 0xFF}, nullptr},
        {"I never refused", {'I', 0, 99, 'Z'}, nullptr},
        {"K sub-model 1 at its limit", {'K', 0, 8, 'B'}, nullptr},
        {"K sub-model 7 newer", {'K', 0, 9, 'B'}, L"1.06"},
        {"K sub-model 25 has no limit", {'K', 0, 99, 'Z'}, nullptr},
        {"L at its limit", {'L', 0, 3, 'A'}, nullptr},
        {"L newer", {'L', 0, 3, 'B'}, L"1.07"},
        {"l", {'l'}, nullptr},
        {"0x86 at its limit", {0x86, 'G', 0, 0}, nullptr},
        {"0x86 newer", {0x86, 'H', 0, 0}, L"1.07"},
        {"J at its limit", {'J', 0, 4, 'E'}, nullptr},
        {"J newer", {'J', 0, 4, 'F'}, L"4.06"},
        {"Q newer", {'Q', 0, 1, 'B'}, L"1.01"},
        {"R newer", {'R', 0, 1, 'B'}, L"1.01"},
        {"W at its limit", {'W', 0, 1, 'D'}, nullptr},
        {"W newer", {'W', 0, 1, 'E'}, L"1.04"},
        {"v1 at its limit", {'v', 1, 1, 'B'}, nullptr},
        {"v2 newer", {'v', 2, 1, 'E'}, L"1.04"},
    };
    for (const auto& c : cases) {
        const device d = with_mod(c.mod);
        if (!c.refused_text) {
            EXPECT_NO_THROW(model_version(d).check_supported()) << c.label;
            continue;
        }
        // A plain EXPECT_THROW could not look at the message, which must end in the version text
        // that the Text test pins. An exception of another type is not caught here and fails the
        // test.
        try {
            model_version(d).check_supported();
            // Non-fatal on purpose of the loop: the remaining rows still run after a wrongly
            // accepted version.
            ADD_FAILURE() << c.label << " accepted";
        } catch (const device::unsupported_version& e) {
            EXPECT_EQ(e.wide_what(), std::wstring(L"Неподдерживаемая версия контроллера ") + c.refused_text)
                << c.label;
        }
    }
    // The third kumr variant is named but never read.
    EXPECT_THROW(model_version(with_mod({'v', 3, 1, 'A'})).check_supported(), device::invalid_mod);
}

// The filler bytes differ from the expected values, so reading a neighbouring position shows up:
// in the 'G' row byte 6 holds 6 while the major is 0x71 from byte 7.
TEST(ModelVersion, VersionBytes) {
    struct version_case {
        const char* label;
        byte_vector mod;
        int major, minor;
    };
    const version_case cases[] = {
        {"G: byte 7", {'G', 1, 2, 3, 4, 5, 6, 0x71}, 0x71, 0},
        {"H: byte 8", {'H', 1, 2, 3, 4, 5, 6, 7, 0x72}, 0x72, 0},
        {"I: bytes 2 and 3", {'I', 1, 2, 'C'}, 2, 'C'},
        {"T: minor in byte 3", {'T', 1, 4, 'F', 'X', 0}, 4, 'F'},
        {"T tesk: minor in byte 4", {'T', 1, 4, 'G', 'X', 0}, 4, 'X'},
        {"0x86: major 1, minor byte 1", {0x86, 'C', 0, 0}, 1, 'C'},
        {"l: none", {'l', 1, 2, 3}, 0, 0},
    };
    for (const auto& c : cases) {
        const device d = with_mod(c.mod);
        EXPECT_EQ(d.version_major(), c.major) << c.label;
        EXPECT_EQ(d.version_minor(), c.minor) << c.label;
    }

    // Mods too short for their version bytes.
    EXPECT_THROW(with_mod({'G', 1, 2, 3, 4, 5, 6}).version_major(), device::invalid_mod);
    // One byte short of the row above that works: the major of 'H' sits at index 8, and this mod
    // ends at index 7.
    EXPECT_THROW(with_mod({'H', 1, 2, 3, 4, 5, 6, 7}).version_major(), device::invalid_mod);
    // Byte 2, which holds the major, is present here. The call must throw all the same because
    // byte 3 is missing, so a mod cut short never gives half a version.
    EXPECT_THROW(with_mod({'I', 1, 2}).version_major(), device::invalid_mod);
    EXPECT_THROW(with_mod({'I', 1, 2}).version_minor(), device::invalid_mod);
    EXPECT_THROW(with_mod({'T', 1, 4}).version_major(), device::invalid_mod);
    // Byte 3 is 'g', a tesk model, which moves the minor to byte 4, just past the end of this mod.
    EXPECT_THROW(with_mod({'T', 1, 4, 'g'}).version_minor(), device::invalid_mod);
    // The major of a 0x86 mod is the constant 1 and survives a short mod. The minor is in byte 1,
    // which exists, yet three bytes are refused where the four of the table row are enough.
    const device short86 = with_mod({0x86, 'B', 0});
    EXPECT_EQ(short86.version_major(), 1);
    try {
        short86.version_minor();
        FAIL();
    } catch (const device::invalid_mod& e) {
        // The exception carries the offending mod, so a handler can report it without having the
        // device.
        EXPECT_EQ(e.mod, short86.mod());
    }
}

// Several capabilities switch on at a version, so the rows come in pairs around the step: V1 gains
// event codes between 1 'B' and 1 'C', V2 between 1 'D' and 1 'E'. The row without a mod fixes the
// defaults.
TEST(ModelCapabilities, ByModel) {
    // The five flags are filled by position and share a type, so swapping two in a row still
    // compiles; keep the order of the declaration.
    struct capability_case {
        const char* label;
        byte_vector mod;
        bool dat, tcp, event_codes, system_log, plain_trends;
        std::uint32_t flash_offset, row_size;
    };
    const capability_case cases[] = {
        {"no mod", {}, true, true, false, false, true, 0, 6},
        {"K", {'K', 0, 1, 'A'}, false, false, false, false, true, 0, 6},
        {"R", {'R', 0, 1, 'A'}, false, true, false, false, true, 0, 6},
        {"M", {'M', 0, 4, 'E'}, true, true, false, false, true, 0, 6},
        {"Q", {'Q', 0, 1, 'A'}, true, true, true, true, false, 0x180000, 6},
        {"q 321", {'q', 3, 1, 'B', 0, 0x21}, true, true, true, true, true, 0, 6},
        {"q 611 minor G", {'q', 6, 1, 'G', 0, 0x11}, true, true, false, false, true, 0, 8},
        {"q 641 major 1", {'q', 6, 1, 'F', 0, 0x41}, true, true, false, false, false, 0x80000, 6},
        {"q 641 major 2", {'q', 6, 2, 'A', 0, 0x41}, true, true, false, false, false, 0x180000, 6},
        {"V1 1B", {'V', 1, 1, 'B'}, true, true, false, false, true, 0, 6},
        {"V1 1C", {'V', 1, 1, 'C'}, true, true, true, false, true, 0, 6},
        {"V2 1D", {'V', 2, 1, 'D'}, true, true, false, false, true, 0, 6},
        {"V2 1E", {'V', 2, 1, 'E'}, true, true, true, false, true, 0, 6},
        {"W 1B", {'W', 0, 1, 'B'}, true, true, false, false, true, 0, 6},
        {"W 1C", {'W', 0, 1, 'C'}, true, true, true, false, true, 0, 6},
        {"v 1A", {'v', 1, 1, 'A'}, true, true, false, false, true, 0, 6},
        {"v 1B", {'v', 1, 1, 'B'}, true, true, true, false, true, 0, 6},
        {"velt major 3", {'T', 0, 3, 'F', 0, 0}, false, false, false, false, true, 0, 6},
        {"velt major 4", {'T', 0, 4, 'F', 0, 0}, false, false, true, false, true, 0, 6},
        {"velt tesk major 4", {'T', 0, 4, 'G', 'A', 0}, false, false, false, false, true, 0, 6},
        {"tesk15", {'T', 0, 4, 'g', 'A', 0}, false, false, false, false, true, 0, 6},
    };
    for (const auto& c : cases) {
        const device d = with_mod(c.mod);
        EXPECT_EQ(d.supports_dat_file(), c.dat) << c.label;
        EXPECT_EQ(d.supports_tcp(), c.tcp) << c.label;
        EXPECT_EQ(d.has_event_codes(), c.event_codes) << c.label;
        EXPECT_EQ(d.has_system_event_log(), c.system_log) << c.label;
        EXPECT_EQ(d.plain_trend_layout(), c.plain_trends) << c.label;
        EXPECT_EQ(d.flash_data_offset(), c.flash_offset) << c.label;
        EXPECT_EQ(d.trend_table_row_size(), c.row_size) << c.label;
    }
}

// Direct calls with raw mods, mainly for lengths at which these helpers must still answer or must
// throw.
TEST(ModelIdentification, SmallFunctions) {
    // Byte 1 becomes the high part and byte 5 the low part: 6 and 0x41 give 0x0641. A mod that
    // ends before byte 5 gives 0 and no exception.
    EXPECT_EQ(orvan300::model_code({'q', 6, 1, 'A', 0, 0x41}), 0x0641);
    EXPECT_EQ(orvan300::model_code({'q', 6, 1, 'A', 0}), 0);
    EXPECT_EQ(orvan300::model_code({}), 0);
    EXPECT_TRUE(orvan300::is_processor({'q', 3, 1, 'A', 0, 0x21}));
    EXPECT_FALSE(orvan300::is_processor({'q', 6, 1, 'A', 0, 0x11}));
    EXPECT_TRUE(orvan_tesk15::matches_mod({'T', 0, 1, 'g'}));
    EXPECT_FALSE(orvan_tesk15::matches_mod({'T', 0, 1}));
    EXPECT_TRUE(orvan_velt_tesk::matches_mod({'T', 0, 1, 'G'}));
    EXPECT_FALSE(orvan_velt_tesk::matches_mod({'T', 0, 1, 'g'}));
    EXPECT_TRUE(orvan_velt::has_trends({'T', 0, 1, 'A', 0, 0x80}));
    // The 0x80 sits in byte 4 here, and the mod has no byte 5, so the answer is false rather than
    // an exception.
    EXPECT_FALSE(orvan_velt::has_trends({'T', 0, 1, 'A', 0x80}));
    // Too short for the sub-model rules.
    EXPECT_THROW(orvan16::submodel(with_mod({'K', 0, 1})), std::out_of_range);
    EXPECT_THROW(orvan_velt::submodel(with_mod({'T', 0, 1, 'A'})), std::out_of_range);
    // Asking a family for its limit with another family's mod throws invalid_mod, whereas the too
    // short mods above surface as std::out_of_range; callers have to expect both types.
    EXPECT_THROW(orvan16p::supported_version(with_mod({'K', 0, 1, 'A'})), device::invalid_mod);
    EXPECT_THROW(orvan27c::supported_version(with_mod({'Q', 0, 1, 'A'})), device::invalid_mod);
}

}  // namespace
