// The preferences file beside the library: its folder, reading over defaults,
// saving, clearing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/prefs.h"
#include "panel/panel.h"
#include "platform/headless/hooks.h"
#include "tests/support/test_host.h"

using namespace qvtest;
namespace fs = std::filesystem;

namespace {

// A private file root for each test, with the library in C:\Fx\.
class Prefs : public ::testing::Test {
protected:
    // Every test starts in an empty folder of its own, so no preferences file is left over from an
    // earlier one. The hooks must be set before a test builds its TestHost, because building it is
    // what finds the module folder and reads the file.
    void SetUp() override {
        // mkdtemp replaces the six X's in place, so the template has to be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/qvprefsXXXXXX";
        root_ = mkdtemp(tmpl);
        fs::create_directories(root_ + "/C/Fx");
        pl::hooks::SetFileRoot(root_.c_str());
        pl::hooks::SetModulePath("C:\\Fx\\Parlin_FX_Quorvanel.dll");
    }
    // The hooks are global and outlive the fixture, so they are put back before the folder they
    // point to is deleted.
    void TearDown() override {
        pl::hooks::SetFileRoot(".");
        pl::hooks::SetModulePath("");
        fs::remove_all(root_);
    }
    std::string File() const { return root_ + "/C/Fx/Parlin_FX_Quorvanel.prf"; }
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before a TestHost reads them. An existing file is cut to nothing first.
    void Write(const std::vector<uint8_t>& bytes) const {
        std::ofstream(File(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<uint8_t> Read() const {
        std::ifstream in(File(), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    // There is no bounds check: the caller's vector must already hold at + 4 bytes.
    static void Put(std::vector<uint8_t>& b, size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); }
    std::string root_;
};

}  // namespace

TEST(ModuleFolder, CutAfterTheLastBackslash) {
    // With no usable backslash the whole path stays and one is added, as for plugin.dll; an empty
    // path falls back to the root of C.
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Fx\\Parlin_FX_Quorvanel.dll", "C:\\Fx\\"},
        {"", "C:\\"},
        {"plugin.dll", "plugin.dll\\"},
        {"\\plugin.dll", "\\plugin.dll\\"},  // a backslash at position 0 does not count
        {"D:\\a\\b\\", "D:\\a\\b\\"},
    };
    for (auto [path, folder] : cases) {
        pl::hooks::SetModulePath(path);
        qv::FindModuleFolder();
        EXPECT_STREQ(qv::g_moduleFolder, folder) << path;
    }
    // A path as long as the buffer never overflows it.
    std::string longPath(400, 'a');
    // The separator stands near the front, so the expected folder is the same even if only the
    // first part of the 400 characters is kept.
    longPath[3] = '\\';
    pl::hooks::SetModulePath(longPath.c_str());
    qv::FindModuleFolder();
    EXPECT_STREQ(qv::g_moduleFolder, "aaa\\");
    // Here nothing is cut and a backslash would be added: 259 characters would become 260, plus
    // the terminator. A length below kPathChars leaves room for that terminator.
    std::string noSeparator(259, 'b');
    pl::hooks::SetModulePath(noSeparator.c_str());
    qv::FindModuleFolder();
    EXPECT_LT(std::strlen(qv::g_moduleFolder), qv::kPathChars);
    pl::hooks::SetModulePath("");
}

TEST_F(Prefs, NoFileGivesDefaults) {
    TestHost h;
    EXPECT_EQ(qv::g_prefs.autoTracking, 1);
    EXPECT_EQ(qv::g_prefs.showLimitInDb, 0);
    EXPECT_EQ(qv::PanelRect().width, 0);
    EXPECT_STREQ(qv::g_moduleFolder, "C:\\Fx\\");
}

TEST_F(Prefs, FileLengths) {
    struct Case {
        const char* name;
        size_t bytes;
        int32_t x, y, w, h, tracking;
    };
    // Bytes are taken as far as the file goes; markers are not looked at.
    const Case cases[] = {
        {"whole record", 204, 11, 22, 535, 211, 0},
        {"170 bytes", 170, 11, 22, 0, 0, 1},
        {"longer than the record", 300, 11, 22, 535, 211, 0},
        {"empty", 0, 0, 0, 0, 0, 1},
    };
    for (const auto& k : cases) {
        // At least 204 bytes are built even for the short cases, so that each Put lands inside the
        // vector; the resize below then cuts or keeps the length under test.
        std::vector<uint8_t> b(std::max<size_t>(k.bytes, 204), 0xA5);
        Put(b, 160, 11);
        Put(b, 164, 22);
        Put(b, 168, 535);
        Put(b, 172, 211);
        Put(b, 180, 0);
        Put(b, 184, 1);
        b.resize(k.bytes);
        // 170 bytes end two bytes into the width at 168. Left alone, those two bytes would already
        // carry 535 (0x0217) on a little-endian machine.
        if (k.bytes == 170) b[168] = b[169] = 0;  // width bytes present but zero
        Write(b);
        TestHost h;
        EXPECT_EQ(qv::PanelRect().x, k.x) << k.name;
        EXPECT_EQ(qv::PanelRect().y, k.y) << k.name;
        EXPECT_EQ(qv::PanelRect().width, k.w) << k.name;
        EXPECT_EQ(qv::PanelRect().height, k.h) << k.name;
        EXPECT_EQ(qv::g_prefs.autoTracking, k.tracking) << k.name;
    }
}

TEST_F(Prefs, SaveWritesTheWholeRecordAndClearDeletesIt) {
    TestHost h;
    qv::PanelRect() = qv::PanelRectangle{100, 50, 535, 211};
    qv::g_prefs.showLimitInDb = 1;
    ASSERT_TRUE(qv::SavePreferences());
    std::vector<uint8_t> b = Read();
    ASSERT_EQ(b.size(), 204u);
    // The explicit lengths keep the closing NUL in the comparison, which a plain literal would
    // lose.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data()), 32), std::string("FX QUORVANEL PREFERENCES STRUCT\0", 32));
    EXPECT_STREQ(reinterpret_cast<char*>(b.data() + 32), "C:\\Fx\\");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data() + 188), 16), std::string("VOK END STRUCT \0", 16));
    int32_t w[7];
    // The seven words fill bytes 160 to 187, right up to the end marker at 188.
    std::memcpy(w, b.data() + 160, sizeof w);
    EXPECT_EQ(std::vector<int32_t>(w, w + 7), (std::vector<int32_t>{100, 50, 535, 211, 0, 1, 1}));
    EXPECT_TRUE(h.calls.empty());
    qv::ClearPreferences();
    EXPECT_FALSE(fs::exists(File()));
    EXPECT_EQ(qv::g_prefs.showLimitInDb, 1);  // memory keeps its values
    qv::ClearPreferences();                   // nothing to delete: no complaint
    EXPECT_TRUE(h.calls.empty());
}

TEST_F(Prefs, FailedSaveIsReported) {
    TestHost h;
    // The folder goes only after the TestHost is built, so the failure belongs to the save and not
    // to the start.
    fs::remove_all(root_ + "/C/Fx");  // the folder is gone: nothing can be written
    EXPECT_FALSE(qv::SavePreferences());
    ASSERT_EQ(h.calls.size(), 1u);
    EXPECT_EQ(h.calls[0].code, qv::kCmdShowMessageBox);
    EXPECT_EQ(h.calls[0].caption, "ERROR!");
}
