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

size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

unsigned ModeOf(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0xFFFFu;
}

// The files beside `file` whose names begin with its name and ".damaged-".
std::vector<fs::path> KeptCopies(const fs::path& file) {
    std::vector<fs::path> out;
    std::string prefix = file.filename().string() + ".damaged-";
    for (const auto& e : fs::directory_iterator(file.parent_path()))
        if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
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

TEST_F(StorageTest, EachHomeHasItsOwnPrivateCacheFolder) {
    fs::path other = logs / "other-home";
    SRunResult first = Plover({"cache", "info", "--json"});
    SRunResult second = RunPlover(other.string(), {"cache", "info", "--json"});
    for (const SRunResult* r : {&first, &second}) {
        ASSERT_EQ(r->exitCode, 0) << r->err;
        EXPECT_EQ(r->err.find("Cache folder is not available"), std::string::npos) << r->err;
    }
    EXPECT_EQ(json::parse(first.out)["folder"], (home / "cache").string());
    EXPECT_EQ(json::parse(second.out)["folder"], (other / "cache").string());
    EXPECT_EQ(ModeOf(home / "cache"), 0700u);
    for (const auto& e : fs::directory_iterator(tmp.Path()))
        ADD_FAILURE() << "in the shared temporary folder: " << e.path();

    // A chosen folder that has gone: the message, and the home's own folder again.
    fs::path gone = logs / "gone";
    fs::create_directories(gone);
    ASSERT_EQ(Plover({"settings", "set", "csCacheFolder", gone.string()}).exitCode, 0);
    fs::remove(gone);
    SRunResult fallback = Plover({"cache", "info", "--json"});
    ASSERT_EQ(fallback.exitCode, 0) << fallback.err;
    EXPECT_EQ(Occurrences(fallback.err, "Cache folder is not available. Default temp folder is selected."), 1u)
        << fallback.err;
    EXPECT_EQ(json::parse(fallback.out)["folder"], (home / "cache").string());
}

TEST_F(StorageTest, ACacheMoveThatCannotCompleteKeepsTheOldCacheInUse) {
    NginxServer web;
    WriteFile(web.Root() / "page.html", "<title>Page</title><a href=\"big.jpg\"><img src=\"small.jpg\"></a>\n");
    WriteFile(web.Root() / "small.jpg", "small");
    ASSERT_EQ(Plover({"scan", web.Url("/page.html")}).exitCode, 0);
    json before = CacheInfo();
    ASSERT_GE(before["files"].get<int>(), 1);
    std::vector<std::string> cached;  // the cached files and the index
    for (const auto& e : fs::directory_iterator(home / "cache"))
        if (e.is_regular_file()) cached.push_back(e.path().filename().string());

    // Folders that cannot take the cache: one whose index name is taken by a folder, and one in
    // which no file can be made (a folder of the kernel's for root, who may write anywhere else).
    TempDir targets;
    fs::create_directories(targets / "taken" / "PVCache.pvc");
    fs::path unwritable = targets / "read-only";
    fs::create_directories(unwritable);
    fs::permissions(unwritable, fs::perms::owner_read | fs::perms::owner_exec);
    if (::geteuid() == 0) unwritable = "/proc/self";
    for (const fs::path& target : {targets / "taken", unwritable}) {
        SCOPED_TRACE(target.string());
        SRunResult move = Plover({"cache", "move", target.string()});
        EXPECT_EQ(move.exitCode, 1) << move.out << move.err;
        EXPECT_NE(move.err.find("could not be moved"), std::string::npos) << move.err;
        json after = CacheInfo();
        EXPECT_EQ(after["folder"], before["folder"]);
        EXPECT_EQ(after["files"], before["files"]);
        for (const std::string& name : cached) EXPECT_TRUE(fs::exists(home / "cache" / name)) << name;
        if (target.string() != "/proc/self") {
            for (const auto& e : fs::directory_iterator(target))
                EXPECT_EQ(e.path().filename(), "PVCache.pvc") << "no copy is left behind";
        }
    }
    fs::permissions(targets / "read-only", fs::perms::owner_all);

    // A folder that can take them gets them all.
    SRunResult move = Plover({"cache", "move", (targets / "good").string()});
    ASSERT_EQ(move.exitCode, 0) << move.err;
    json moved = CacheInfo();
    EXPECT_EQ(moved["folder"], (targets / "good").string());
    EXPECT_EQ(moved["files"], before["files"]);
    for (const std::string& name : cached) EXPECT_FALSE(fs::exists(home / "cache" / name)) << name;
}

// Three paused downloads, as the list file holds them.
std::string ListText(const std::string& folder) {
    std::string text = "FL\r\n{\r\n\tDNL_LIST\r\n\t{\r\n";
    for (int i = 1; i <= 3; ++i) {
        std::string url = "http://127.0.0.1:9/file" + std::to_string(i) + ".bin";
        text += "\t\tDNL\r\n\t\t{\r\n\t\t\tURL_original : |" + url + "|\r\n\t\t\tURL_remote : |" + url +
                "|\r\n\t\t\tLocalFolder : |" + folder + "|\r\n\t\t\tcsPrevServer : ||\r\n\t\t\tStatus : |6|\r\n\t\t}\r\n";
    }
    return text + "\t}\r\n}\r\n";
}

TEST_F(StorageTest, FilesThatDoNotLoadWholeAreKeptAsideEachUnderItsOwnNameWithOneWarning) {
    std::string whole = ListText(logs.Str());
    std::string cut = whole.substr(0, whole.find("file3.bin"));  // inside the third download
    WriteFile(ListFile(), cut);
    SRunResult first = RunAndStop();
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(Occurrences(first.err, "warning:"), 1u) << first.err;
    EXPECT_NE(first.err.find("download list"), std::string::npos) << first.err;
    std::vector<fs::path> kept = KeptCopies(ListFile());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(ReadFile(kept[0]), cut);
    // What could be read is kept in the new list.
    SRunResult list = Plover({"list"});
    EXPECT_NE(list.out.find("file1.bin"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("file2.bin"), std::string::npos) << list.out;

    // A second damaged list keeps its own copy beside the first.
    WriteFile(ListFile(), "not a list");
    SRunResult second = RunAndStop();
    EXPECT_EQ(Occurrences(second.err, "warning:"), 1u) << second.err;
    kept = KeptCopies(ListFile());
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(ReadFile(kept[0]) + ReadFile(kept[1]), cut + "not a list");

    // An emptied settings file is no set of defaults: it is kept aside too.
    ASSERT_EQ(Plover({"settings", "set", "eTrafficMode", "2"}).exitCode, 0);
    WriteFile(home / "settings.txt", "");
    SRunResult settings = Plover({"settings", "get", "eTrafficMode"});
    EXPECT_EQ(Occurrences(settings.err, "warning:"), 1u) << settings.err;
    EXPECT_NE(settings.err.find("settings file"), std::string::npos) << settings.err;
    EXPECT_EQ(KeptCopies(home / "settings.txt").size(), 1u);
}

TEST_F(StorageTest, SitesAreStoredByTheirHost) {
    struct SCase {
        const char* given;
        const char* stored;
    } cases[] = {
        {"localhost:8080", "localhost"},
        {"http://User@Example.com:8080/gallery/", "Example.com"},
        {"files.example/pub/", "files.example"},
    };
    for (const SCase& c : cases) {
        SRunResult add = Plover({"sites", "add", c.given, "u", "p"});
        EXPECT_EQ(add.exitCode, 0) << add.err;
        EXPECT_NE(add.out.find(std::string("Login stored for ") + c.stored + "."), std::string::npos) << add.out;
    }
    SRunResult list = Plover({"sites", "list"});
    EXPECT_EQ(list.out, "localhost  u\nExample.com  u\nfiles.example  u\n");
    SRunResult none = Plover({"sites", "add", "http:///x", "u", "p"});
    EXPECT_NE(none.exitCode, 0);
}

TEST_F(StorageTest, ACacheFolderThatCannotBeUsedIsRefused) {
    std::string before = Plover({"settings", "get", "csCacheFolder"}).out;
    SRunResult set = Plover({"settings", "set", "csCacheFolder", (tmp / "nonexistent").string()});
    EXPECT_EQ(set.exitCode, 1);
    EXPECT_NE(set.err.find("not a folder that can take files"), std::string::npos) << set.err;
    EXPECT_EQ(Plover({"settings", "get", "csCacheFolder"}).out, before);
}

TEST_F(StorageTest, FtpIsPassiveUnlessStoredOtherwiseAndAnImportKeepsTheFtpProxyLogin) {
    auto ftp = [&] { return json::parse(Plover({"proxy", "show", "--json"}).out)["ftp"]; };
    EXPECT_EQ(ftp()["passive"], true) << "a new installation";
    ASSERT_EQ(Plover({"install", "--no-baskets"}).exitCode, 0);
    EXPECT_NE(ReadFile(home / "settings.txt").find("\"bPasv\" = number 1"), std::string::npos);

    ASSERT_EQ(Plover({"proxy", "set", "ftp", "--mode", "2", "ftp.proxy", "2121", "--user", "pu", "--password", "pp"})
                  .exitCode,
              0);
    EXPECT_EQ(ftp()["passive"], false) << "a stored flag keeps its value";
    ASSERT_EQ(Plover({"proxy", "set", "ftp", "--mode", "2", "ftp.proxy", "2121", "--passive", "--user", "pu",
                      "--password", "pp"})
                  .exitCode,
              0);
    SRunResult import = Plover({"proxy", "import", "http=web.proxy:3128;ftp=other.proxy:21"});
    ASSERT_EQ(import.exitCode, 0) << import.err;
    json after = ftp();
    EXPECT_EQ(after["address"], "other.proxy");
    EXPECT_EQ(after["port"], 21);
    EXPECT_EQ(after["mode"], 2);
    EXPECT_EQ(after["passive"], true);
    EXPECT_EQ(after["user"], "pu");
    EXPECT_NE(ReadFile(home / "settings.txt").find("\"csPassword\" = string \"pp\""), std::string::npos);
}

}  // namespace
}  // namespace plover::test
