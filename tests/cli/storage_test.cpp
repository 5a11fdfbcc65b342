// What plover keeps on disk, checked through the executable as a user meets it: logins never
// stand in clear in the files and outputs, and those files are the user's alone; each home has its
// own private page cache; a cache move never loses the cache; a file that does not load whole is
// kept aside with one warning; and the smaller settings rules (sites, the cache folder, the proxy
// import, passive FTP).
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "run_plover.h"
#include "testutil/servers.h"
#include "testutil/temp_dir.h"

namespace plover::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

unsigned ModeOf(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0xFFFFu;
}

class StorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A temporary folder of the test's own: nothing of a cache may land there.
        setenv("TMPDIR", tmp.Str().c_str(), 1);
    }
    void TearDown() override { unsetenv("TMPDIR"); }
    SRunResult Plover(const std::vector<std::string>& args) { return RunPlover(home.Str(), args); }
    fs::path ListFile() const { return home / "Default.fll"; }
    json CacheInfo() {
        SRunResult r = Plover({"cache", "info", "--json"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return json::parse(r.out);
    }
    // Runs "plover run" until it has loaded everything, then ends it as a user would.
    SRunResult RunAndStop() {
        CBackgroundPlover run(home.Str(), {"run"}, logs.Str());
        for (int i = 0; i < 1200 && run.Output().find("Plover is running") == std::string::npos; ++i)
            usleep(50 * 1000);
        run.Signal(SIGTERM);
        return run.Wait(120 * 1000);
    }

    TempDir home, tmp, logs;
};

TEST_F(StorageTest, ALoginInTheAddressIsNeitherStoredNorShownAndItsFilesAreTheUsersAlone) {
    NginxServer web;
    fs::create_directories(web.Root() / "auth");
    WriteFile(web.Root() / "auth" / "a.bin", PatternBytes(64 * 1024, 3));
    TempDir out;
    std::string address = "http://user:secret@127.0.0.1:" + std::to_string(web.Port()) + "/auth/a.bin";
    SRunResult get = Plover({"get", "--folder", out.Str(), address});
    ASSERT_EQ(get.exitCode, 0) << get.out << get.err;
    EXPECT_EQ(Sha256Of((out / "a.bin").string()), Sha256Of((web.Root() / "auth" / "a.bin").string()))
        << "the login of the address was used";
    EXPECT_EQ((get.out + get.err).find("secret"), std::string::npos) << get.out << get.err;

    std::string list = ReadFile(ListFile());
    EXPECT_EQ(list.find("secret"), std::string::npos) << list;
    EXPECT_NE(list.find("Password : |X8c9a9c8d9a8b|"), std::string::npos) << "kept in its encoded group\n" << list;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"list"}, {"list", "--json"}}) {
        SRunResult shown = Plover(args);
        ASSERT_EQ(shown.exitCode, 0) << shown.err;
        EXPECT_EQ(shown.out.find("secret"), std::string::npos) << shown.out;
        EXPECT_NE(shown.out.find("http://user@127.0.0.1:"), std::string::npos) << shown.out;
    }
    for (const char* name : {"Default.fll", "settings.txt", "DownloadDB.sdb"}) {
        ASSERT_TRUE(fs::exists(home / name)) << name;
        EXPECT_EQ(ModeOf(home / name), 0600u) << name;
    }
}

}  // namespace
}  // namespace plover::test
