// A download as one group of the list file: what is written, and the rules of reading it back.
#include "download/download_fixture.h"

namespace plover::test {
namespace {

using Persist = DownloadTest;

// The file form of one "DNL" group holding these value lines.
std::string Node(const std::string& values) { return "FL\r\n{\r\nDNL\r\n{\r\n" + values + "}\r\n}\r\n"; }

std::string SaveToText(CDownload* d) {
    CTextTree tree;
    EXPECT_TRUE(tree.OpenGroup("DNL"));
    EXPECT_TRUE(d->Save(tree));
    tree.CloseGroup();
    return tree.Serialize();
}

RefPtr<CDownload> LoadFromText(const std::string& text, IDownloader* owner) {
    CTextTree tree;
    EXPECT_TRUE(tree.Parse(text));
    EXPECT_TRUE(tree.EnterGroup("DNL"));
    return CDownload::CreateFromNode(tree, owner);
}

TEST_F(Persist, ARunEndedBeforeItsFirstByteContinuesIntoItsOwnFile) {
    // The size is known and the file made; the run ends (killed, or its first section failed)
    // before any byte arrived. What the list file holds is the record written for the file.
    auto d = Make("http://127.0.0.1/p.bin");
    std::string text;
    bool fileBeforeRecord = true;
    owner->onEvent = [&](const FakeOwner::SEvent& e) {
        if (e.code != NE_FILE_CREATING) return;
        fileBeforeRecord = PathExists(Path("p.bin"));
        text = SaveToText(d.Get());
    };
    Sized(d.Get(), 1000);
    owner->onEvent = nullptr;
    EXPECT_FALSE(fileBeforeRecord) << "the record reaches the list before the file exists";
    ASSERT_TRUE(PathExists(Path("p.bin")));
    d->Remove();

    auto again = LoadFromText(text, owner.Get());
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->IsFinished()) << "the placeholder is no finished file";
    EXPECT_EQ(again->GetDownloaded(), 0u);
    ASSERT_TRUE(Write(again.Get(), 0, std::string(500, 'x')));
    EXPECT_NE(again->GetSuperStatus(), DS_TGT_FILE_EXISTS);
    Write(again.Get(), 500, std::string(500, 'x'));
    EXPECT_TRUE(again->IsFinished());
    EXPECT_EQ(ReadFile(Path("p.bin")), std::string(1000, 'x'));
}

TEST_F(Persist, RoundTripContinuesFromItsSections) {
    auto d = Make("http://127.0.0.1/a.bin");
    d->PostOperation(new SDOAuthorize("user", "p|w"), 0);
    owner->RunOps();
    Sized(d.Get(), 1000);
    ASSERT_TRUE(Write(d.Get(), 0, std::string(100, 'a')));
    ASSERT_TRUE(Write(d.Get(), 500, std::string(100, 'b')));
    d->SetLastModified("Tue, 02 Jan 2024 10:00:00 GMT");
    d->Pause();
    owner->RunOps();
    d->Remove();  // as at exit: workers stopped, file closed

    std::string text = SaveToText(d.Get());
    EXPECT_NE(text.find("\t\t\tPassword : |X8f8388|\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Status : |6|"), std::string::npos);
    EXPECT_EQ(text.find("SuperStatus"), std::string::npos) << "none is not saved";
    EXPECT_NE(text.find("URL_remote : |http://user@127.0.0.1/a.bin|"), std::string::npos) << text;
    EXPECT_EQ(text.find("p%7Cw"), std::string::npos) << "the password is stored encoded only";

    auto back = LoadFromText(text, owner.Get());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetConfig()->Login, (SLogin{1, "user", "p|w"}));
    EXPECT_TRUE(back->IsPaused());
    EXPECT_EQ(back->GetSize(), 1000u);
    EXPECT_EQ(back->GetSizeState(), SIZE_KNOWN);
    EXPECT_EQ(back->GetDownloaded(), 200u);
    EXPECT_TRUE(back->IsFileOpen());
    EXPECT_EQ(back->GetLastModified(), "Tue, 02 Jan 2024 10:00:00 GMT");
    EXPECT_EQ(back->GetID(), d->GetID());
    EXPECT_TRUE(Write(back.Get(), 100, std::string(400, 'c')));
    EXPECT_FALSE(Write(back.Get(), 600, std::string(400, 'd')));
    EXPECT_TRUE(back->IsFinished());
    std::string file = ReadFile(Path("a.bin"));
    EXPECT_EQ(file, std::string(100, 'a') + std::string(400, 'c') + std::string(100, 'b') + std::string(400, 'd'));
}

TEST_F(Persist, LoadRules) {
    const std::string base =
        "URL_original : |http://127.0.0.1/x.bin|\r\nURL_remote : |http://127.0.0.1/x.bin|\r\n"
        "LocalFolder : |" + dir.Str() + "|\r\ncsPrevServer : ||\r\n";
    struct Row {
        const char* name;
        std::string values;
        bool loads;
        int prior, client;
        DownloadStatus status;
    } rows[] = {
        {"defaults", base, true, 5, 1, DS_WAITING},
        {"priority clamped", base + "Prior : |15|\r\n", true, 10, 1, DS_WAITING},
        {"negative priority", base + "Prior : |4294967295|\r\n", true, 0, 1, DS_WAITING},
        {"client -1 is the user", base + "ClientID : |4294967295|\r\n", true, 5, 1, DS_WAITING},
        {"client kept", base + "ClientID : |1003|\r\n", true, 5, 1003, DS_WAITING},
        {"status row outside the table", base + "Status : |40|\r\n", true, 5, 1, DS_NONE},
        {"status row", base + "Status : |9|\r\n", true, 5, 1, DS_FILE_NOT_FOUND},
        {"no URL_original", base.substr(base.find("URL_remote")), false, 0, 0, 0},
        {"no csPrevServer", base.substr(0, base.find("csPrevServer")), false, 0, 0, 0},
        {"not an HTTP or FTP address",
         "URL_original : |gopher://h/x|\r\nURL_remote : |gopher://h/x|\r\nLocalFolder : |/tmp|\r\ncsPrevServer : ||\r\n",
         false, 0, 0, 0},
    };
    for (const Row& r : rows) {
        auto d = LoadFromText(Node(r.values), owner.Get());
        ASSERT_EQ(bool(d), r.loads) << r.name;
        if (!d) continue;
        EXPECT_EQ(d->GetConfig()->Prior, r.prior) << r.name;
        EXPECT_EQ(d->GetClientID(), r.client) << r.name;
        EXPECT_EQ(d->GetStatus(), r.status) << r.name;
        EXPECT_EQ(d->GetFileName(), "x.bin") << r.name;
        EXPECT_GE(d->GetID(), 0) << r.name;
    }
}

// A list written when addresses still held the password: the login comes from the address, and
// neither address keeps the password once loaded or saved again.
TEST_F(Persist, AnOldListWithThePasswordInTheAddressStillLoads) {
    auto d = LoadFromText(Node("URL_original : |http://u:old@127.0.0.1/o.bin|\r\n"
                               "URL_remote : |http://u:old@127.0.0.1/o.bin|\r\n"
                               "LocalFolder : |" + dir.Str() + "|\r\ncsPrevServer : ||\r\n"),
                          owner.Get());
    ASSERT_TRUE(d);
    EXPECT_EQ(d->GetConfig()->Login, (SLogin{1, "u", "old"}));
    EXPECT_EQ(d->GetOriginalUrl(), "http://u@127.0.0.1/o.bin");
    EXPECT_EQ(d->GetRemoteUrl(), "http://u@127.0.0.1/o.bin");
    std::string text = SaveToText(d.Get());
    EXPECT_EQ(text.find(":old@"), std::string::npos) << text;
    auto back = LoadFromText(text, owner.Get());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetConfig()->Login, (SLogin{1, "u", "old"}));
    back->Retry(0);  // the address is set again from the original one, which names the user only
    owner->RunOps();
    EXPECT_EQ(back->GetConfig()->Login, (SLogin{1, "u", "old"}));
}

TEST_F(Persist, TheFileDecidesWhetherSectionsContinue) {
    const std::string values =
        "URL_original : |http://127.0.0.1/f.bin|\r\nURL_remote : |http://127.0.0.1/f.bin|\r\n"
        "LocalFolder : |" + dir.Str() + "|\r\ncsPrevServer : ||\r\nFileName : |f.bin|\r\nHead_FSize : |100|\r\n"
        "SECT_LIST\r\n{\r\nSECT\r\n{\r\nStart : |0|\r\nSize : |10|\r\n}\r\nSECT\r\n{\r\nStart : |50|\r\nSize : |30|\r\n}\r\n"
        "SECT\r\n{\r\nStart : |90|\r\n}\r\nSECT\r\n{\r\nStart : |95|\r\nSize : |50|\r\n}\r\n}\r\n";
    struct Row {
        const char* name;
        int fileLength;  // -1: no file
        uint32_t downloaded;
        int lengthAfter;
    } rows[] = {
        {"long enough: kept", 100, 40, 100},
        {"as long as the highest section", 80, 40, 80},
        {"shorter: cut and started again", 79, 0, 0},
        {"missing: started again", -1, 0, -1},
    };
    for (const Row& r : rows) {
        std::filesystem::remove(Path("f.bin"));
        if (r.fileLength >= 0) WriteFile(Path("f.bin"), std::string(size_t(r.fileLength), 'z'));
        auto d = LoadFromText(Node(values), owner.Get());
        ASSERT_TRUE(d) << r.name;
        EXPECT_EQ(d->GetDownloaded(), r.downloaded) << r.name;
        if (r.lengthAfter >= 0) {
            EXPECT_EQ(std::filesystem::file_size(Path("f.bin")), uint64_t(r.lengthAfter)) << r.name;
        } else {
            EXPECT_FALSE(std::filesystem::exists(Path("f.bin"))) << r.name;
        }
        EXPECT_FALSE(d->IsFinished()) << r.name;
    }
}

TEST_F(Persist, AWholeFileLoadsFinished) {
    WriteFile(Path("w.bin"), "0123456789");
    const std::string values =
        "URL_original : |http://127.0.0.1/w.bin|\r\nURL_remote : |http://127.0.0.1/w.bin|\r\n"
        "LocalFolder : |" + dir.Str() + "|\r\ncsPrevServer : ||\r\nHead_FSize : |10|\r\n"
        "SECT_LIST\r\n{\r\nSECT\r\n{\r\nStart : |0|\r\nSize : |4|\r\n}\r\nSECT\r\n{\r\nStart : |4|\r\nSize : |6|\r\n}\r\n}\r\n";
    auto d = LoadFromText(Node(values), owner.Get());
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->IsFinished());
    EXPECT_FALSE(d->IsFileOpen());
}

TEST_F(Persist, WhatIsNotSaved) {
    auto d = Make("http://127.0.0.1/n.bin");
    ASSERT_TRUE(d->PlanSection());  // "Connecting" is not a saved status
    std::string text = SaveToText(d.Get());
    for (const char* absent : {"Status", "Head_FSize", "FileName : ||", "LOGIN", "AuthorizationCancelled", "SECT\r\n"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent << "\n" << text;
    for (const char* present : {"URL_original", "URL_remote", "LocalFolder", "Prior : |5|", "ClientID : |1|",
                                "csPrevServer : ||", "FileName : |n.bin|", "Flags : |0|", "ID : |0|", "SECT_LIST"})
        EXPECT_NE(text.find(present), std::string::npos) << present << "\n" << text;
    d->StopAllLeeches();
}

}  // namespace
}  // namespace plover::test
