// Compound documents written by other programs (the peer corpus): our
// reader and "ledrix ls" see the streams, storages and bytes olefile sees,
// and replacing the workbook stream keeps every other element as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engine/io/Cfb.h"
#include "engine/io/CompoFil.h"
#include "io/IoTestUtil.h"

using namespace LedrixR;
using namespace ledrix_test;

namespace {

// The names are sorted because directory order differs between machines, and a stable order keeps
// the parameter list the same on each run. A missing folder sets ec instead of throwing from the
// constructor, so the list comes back empty and no PeerDocument tests are generated; PeerCorpus
// below then reports the loss. The extension match is case-sensitive: "A.XLS" is skipped.
std::vector<std::string> PeerDocuments() {
    std::vector<std::string> v;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(PeersDir(), ec)) {
        std::string ext = e.path().extension().string();
        if (ext == ".xls" || ext == ".xlt") v.push_back(e.path().filename().string());
    }
    std::sort(v.begin(), v.end());
    return v;
}

// GoogleTest accepts only letters, digits and '_' in a parameter name, so "gnm-dual-a.xls" becomes
// "gnm_dual_a_xls". Two files that differ only in punctuation would get the same test name, which
// GoogleTest rejects. The cast is needed because isalnum is undefined for negative char values.
std::string SafeName(const std::string& file) {
    std::string s;
    for (char c : file) s += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return s;
}

// "ledrix ls" lines from olefile's view.
std::vector<std::string> LsLines(const std::map<std::string, ElementInfo>& elements) {
    std::vector<std::string> v;
    for (const auto& [path, e] : elements)
        v.push_back(e.bStorage ? "storage\t" + path : "stream\t" + path + "\t" + std::to_string(e.size));
    // The map is ordered by path, but a line starts with its kind, so it must be sorted again to
    // compare equal with SortedLines().
    std::sort(v.begin(), v.end());
    return v;
}

// Sorting makes the comparison independent of the order in which the command prints elements;
// repeated lines are kept and would show as a difference.
std::vector<std::string> SortedLines(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) v.push_back(line);
    std::sort(v.begin(), v.end());
    return v;
}

class PeerDocument : public ::testing::TestWithParam<std::string> {
protected:
    std::string Path() const { return PeersDir() + "/" + GetParam(); }
};

TEST_P(PeerDocument, ReaderAndLsAgreeWithOlefile) {
    OleView ole = RunOleCheck(Path());
    ASSERT_TRUE(ole.bRan) << ole.raw;
    // The expected values come from olefile, so its own reading must have succeeded before ours is
    // judged by it.
    ASSERT_TRUE(ole.ReaderIssues().empty()) << Join(ole.ReaderIssues());
    ASSERT_FALSE(ole.elements.empty());

    cfb::Document doc;
    ASSERT_EQ(doc.Load(Path()), cfb::CFB_OK);
    auto ours = Elements(doc);
    // Equal counts together with the lookup of each olefile path below prove that both sides hold
    // the same set of paths. This is an EXPECT so that the loop still names the path that is
    // missing.
    EXPECT_EQ(ours.size(), ole.elements.size());
    for (const auto& [path, e] : ole.elements) {
        auto it = ours.find(path);
        ASSERT_NE(it, ours.end()) << path;
        EXPECT_TRUE(it->second == e) << path << ": we read " << it->second.size << " bytes, olefile " << e.size;
    }
    EXPECT_EQ(ClsidText(doc.Root().m_clsid), ole.rootClsid);

    CommandResult ls = RunCommand(ShellQuote(CliPath()) + " ls " + ShellQuote(Path()));
    EXPECT_EQ(ls.exitCode, 0);
    EXPECT_EQ(SortedLines(ls.out), LsLines(ole.elements));
}

// The template path: copy the file, replace its workbook stream by an empty
// one, commit.  Every other stream keeps its bytes, the class id stays, and
// olefile reads the result without complaint (including our tree checks).
TEST_P(PeerDocument, ReplacingTheWorkbookStreamKeepsEverythingElse) {
    // The corpus file itself must stay unchanged, since the other tests read it too.
    TempDir tmp;
    std::string copy = tmp.file("copy.xls");
    std::filesystem::copy_file(Path(), copy);
    OleView before = RunOleCheck(copy);
    ASSERT_TRUE(before.bRan);

    TCompoFil file;
    ASSERT_EQ(file.OpenFile(copy, true), 0);
    // A file with both streams has only "Workbook" emptied, and its "Book" is then checked as an
    // element that must survive. With neither stream present the name falls to "Book", and a newly
    // made one would break the element count below.
    std::u16string name = file.Root()->OpenStream(kWorkbookStreamName[1]) ? u"Workbook" : u"Book";
    ASSERT_NE(file.ResetStream(name), nullptr);
    // The change reaches the disk when the file is closed, so olefile may look at the copy only
    // after this line.
    ASSERT_EQ(file.CloseFile(), 0);

    OleView after = RunOleCheck(copy);
    ASSERT_TRUE(after.bRan);
    EXPECT_TRUE(after.issues.empty()) << Join(after.issues);
    EXPECT_EQ(after.rootClsid, before.rootClsid);
    EXPECT_EQ(after.elements.size(), before.elements.size());
    std::string wb = Utf16ToUtf8(name);
    for (const auto& [path, e] : before.elements) {
        auto it = after.elements.find(path);
        ASSERT_NE(it, after.elements.end()) << path;
        if (path == wb) {
            EXPECT_EQ(it->second.size, 0u);
        } else {
            EXPECT_TRUE(it->second == e) << path;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Peers, PeerDocument, ::testing::ValuesIn(PeerDocuments()),
                         [](const auto& info) { return SafeName(info.param); });

// Guards against a corpus that is absent or incomplete, in which case the parameterized tests
// could pass by not running.
TEST(PeerCorpus, IsThereAndHoldsTheDualStreamFile) {
    auto docs = PeerDocuments();
    ASSERT_NE(std::find(docs.begin(), docs.end(), "gnm-dual-a.xls"), docs.end()) << PeersDir();
    cfb::Document doc;
    ASSERT_EQ(doc.Load(PeersDir() + "/gnm-dual-a.xls"), cfb::CFB_OK);
    ASSERT_NE(doc.Root().OpenStream(u"Book"), nullptr);
    ASSERT_NE(doc.Root().OpenStream(u"Workbook"), nullptr);
    // Above 4096 bytes both streams lie in regular sectors, so replacing one of them in the test
    // above works on the ordinary FAT and not on the mini stream.
    EXPECT_GT(doc.Root().OpenStream(u"Book")->Data().size(), 4096u);
    EXPECT_GT(doc.Root().OpenStream(u"Workbook")->Data().size(), 4096u);
}

}  // namespace
