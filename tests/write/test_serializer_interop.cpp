// Books written by the serializer opened by independent readers: olefile,
// xlrd and LibreOffice through peer-check, and Apache POI HSSF (BIFF8).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/text/Unicnv.h"
#include "engine/write/Engine.h"
#include "write/BookStream.h"

using namespace LedrixR;
using namespace ledrix_test;

namespace {

// Several sheets, a hidden one, texts long enough for CONTINUE records,
// 1500 merged ranges, blocks of rows, an active sheet other than the first.
void WriteBook(const std::string& path, int version) {
    std::uint32_t id = 0;
    // Four sheets are created but only three are renamed below, so the last keeps its default
    // name, Sheet4, which the POI test expects.
    ASSERT_EQ(XP_CreateVW(Utf8ToUtf16(path).c_str(), 4, version, &id), 0);
    ASSERT_EQ(XP_SheetNameW(id, 0, u"Values"), 0);
    ASSERT_EQ(XP_SheetNameW(id, 1, u"文字"), 0);
    ASSERT_EQ(XP_SheetNameW(id, 2, u"Hidden"), 0);
    // Gives 1000 cells on the first sheet and 500 on the second; the long text in row 600 makes it
    // 501. The POI test compares these totals.
    for (int r = 0; r < 500; ++r) {
        ASSERT_EQ(XP_WriteInt(id, 0, 0, r, r), 0);
        ASSERT_EQ(XP_WriteDouble(id, 0, 1, r, r / 4.0), 0);
        ASSERT_EQ(XP_WriteStrW(id, 1, r % 256, r, Utf8ToUtf16("行" + std::to_string(r)).c_str()), 0);
    }
    std::u16string big(6000, u'長');
    ASSERT_EQ(XP_WriteStrW(id, 1, 0, 600, big.c_str()), 0);
    CFCB* b = XM_Book(id);
    // Row i, columns 0 to 2: the ranges lie below each other without overlapping. 1500 is more
    // than one MERGECELLS record takes.
    for (int i = 0; i < 1500; ++i)
        b->Sheet(3)->m_merges.push_back({static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(i), 0, 2});
    ASSERT_EQ(XP_WriteStrW(id, 3, 0, 0, u"merged"), 0);
    // State 1 hides the sheet; it is set on the object directly and must be in place before
    // XP_Close writes the file.
    b->Sheet(2)->m_wSheetState = 1;
    ASSERT_EQ(XP_SetActiveSheet(id, 1), 0);
    ASSERT_EQ(XP_Close(id), 0);
}

TEST(SerializerInterop, PeerCheckReadsBiff8AndBiff5) {
    TempDir d;
    for (int version : {97, 95}) {
        std::string f = d.file("peer" + std::to_string(version) + ".xls");
        WriteBook(f, version);
        // Without LibreOffice installed the test still runs with the other readers and is not
        // skipped.
        std::string args = HaveProgram("soffice") ? "" : "--no-libreoffice ";
        // Error output is joined to standard output, so a failure message shows what the tool
        // reported.
        CommandResult r = RunCommand(PeerTool("peer-check") + " " + args + ShellQuote(f) + " 2>&1");
        EXPECT_EQ(r.exitCode, 0) << r.out;
    }
}

TEST(SerializerInterop, PoiHssfReadsSheetsCellsMergesAndActiveSheet) {
    if (!HaveProgram("java")) GTEST_SKIP() << "no java";
    const char* jars[] = {"poi.jar", "commons-codec.jar", "commons-collections4.jar", "commons-io.jar",
                          "commons-math3.jar"};
    std::string cp;
    for (const char* j : jars) {
        std::string p = std::string("/usr/share/java/") + j;
        // One missing jar skips the test, since POI cannot run without its dependencies.
        if (!std::filesystem::exists(p)) GTEST_SKIP() << "no " << p;
        cp += (cp.empty() ? "" : ":") + p;
    }
    TempDir d;
    std::string f = d.file("poi.xls");
    WriteBook(f, 2003);
    // Prints one line per sheet with name, number of cells present, merged ranges and hidden flag,
    // then the active sheet and the length of the text in row 600.
    const std::string src =
        "import org.apache.poi.hssf.usermodel.*;\n"
        "import org.apache.poi.ss.usermodel.*;\n"
        "public class PoiDump {\n"
        "  public static void main(String[] a) throws Exception {\n"
        "    try (HSSFWorkbook wb = new HSSFWorkbook(new java.io.FileInputStream(a[0]))) {\n"
        "      for (int i = 0; i < wb.getNumberOfSheets(); i++) {\n"
        "        Sheet s = wb.getSheetAt(i);\n"
        "        long n = 0;\n"
        "        for (Row r : s) for (Cell c : r) n++;\n"
        "        System.out.println(s.getSheetName() + \" \" + n + \" \" + s.getNumMergedRegions() + \" \"\n"
        "            + wb.isSheetHidden(i));\n"
        "      }\n"
        "      System.out.println(\"active \" + wb.getActiveSheetIndex() + \" \"\n"
        "          + wb.getSheetAt(1).getRow(600).getCell(0).getStringCellValue().length());\n"
        "    }\n"
        "  }\n"
        "}\n";
    std::string java = d.file("PoiDump.java");
    WriteFile(java, std::vector<std::uint8_t>(src.begin(), src.end()));
    // Given a .java file, the java launcher compiles and runs it in one step, so no separate javac
    // call is needed.
    CommandResult r = RunCommand("java -Dfile.encoding=UTF-8 -cp " + ShellQuote(cp) + " " + ShellQuote(java) + " " +
                                 ShellQuote(f) + " 2>&1");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // The sheet made active is index 1, and the long text must come back with all 6000 characters.
    EXPECT_EQ(r.out, "Values 1000 0 false\n文字 501 0 false\nHidden 0 0 true\nSheet4 1 1500 false\nactive 1 6000\n");
}

}  // namespace
