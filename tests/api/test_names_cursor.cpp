// Cursor items that name a defined name address its area.
#include <gtest/gtest.h>

#include "Ledrix.h"
#include "common/TestPaths.h"

using namespace LedrixR;

namespace {

TEST(NameCursor, ANameAddressesItsAreaWithTheOffset) {
    // lo-template-a.xlt: Print_Area is Invoice!$A$1:$E$15 on sheet 0; A1 is
    // "INVOICE", A3 "Item", B3 "Qty".
    Ledrix xl;
    ASSERT_EQ(xl.ReadBook(U16(ledrix_test::PeersDir() + "/lo-template-a.xlt")), 0);
    EXPECT_EQ(xl.Cell(u"Print_Area").Str(), u"INVOICE");
    EXPECT_EQ(xl.ErrorNo(), 0);
    EXPECT_EQ(xl.Cell(u"print_area_[1:2]").Str(), u"Qty");
    std::int32_t x = -1, y = -1;
    xl.Cell(u"Print_Area_[0:2]").GetCurrentPos(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 2);
    // A text that is neither a cell nor a known name resolves to nothing.
    EXPECT_EQ(xl.Cell(u"NoSuchName").Str(), u"");
    xl.Cell(u"NoSuchName").GetCurrentPos(x, y);
    EXPECT_EQ(x, -1);
    xl.CloseBook(false);
}

}  // namespace
