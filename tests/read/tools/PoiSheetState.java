// Apache POI as the independent writer and reader of sheet state and data
// validations for the query tests.
//
//   java PoiSheetState write OUT.xls   writes a book with a visible, a hidden,
//                                      a very hidden, a protected and a
//                                      zero-hiding sheet, and validations
//   java PoiSheetState read IN.xls     prints what POI reads, one line each:
//     sheet<TAB>index<TAB>name<TAB>state<TAB>protected<TAB>zeros<TAB>merges
//     dv<TAB>sheet<TAB>type<TAB>operator<TAB>blank<TAB>showPrompt<TAB>showError
//       <TAB>promptTitle<TAB>prompt<TAB>errorTitle<TAB>error<TAB>formula1
//       <TAB>formula2<TAB>list<TAB>ranges<TAB>errorStyle<TAB>value1<TAB>value2
//   Texts are JSON strings (POI gives null as ""); state 0 visible, 1
//   hidden, 2 very hidden; ranges are "r1:r2:c1:c2" joined by ";"; values
//   are the constants of numeric validations ("-" none).
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.PrintStream;
import java.util.List;
import org.apache.poi.hssf.usermodel.DVConstraint;
import org.apache.poi.hssf.usermodel.HSSFDataValidation;
import org.apache.poi.hssf.usermodel.HSSFSheet;
import org.apache.poi.hssf.usermodel.HSSFWorkbook;
import org.apache.poi.ss.usermodel.DataValidation;
import org.apache.poi.ss.usermodel.DataValidationConstraint;
import org.apache.poi.ss.util.CellRangeAddress;
import org.apache.poi.ss.util.CellRangeAddressList;

public class PoiSheetState {
    static String json(String s) {
        if (s == null) s = "";
        StringBuilder b = new StringBuilder("\"");
        for (char c : s.toCharArray()) {
            if (c == '"' || c == '\\') b.append('\\').append(c);
            else if (c < 0x20) b.append(String.format("\\u%04x", (int) c));
            else b.append(c);
        }
        return b.append('"').toString();
    }

    static String num(Double d) {
        return d == null ? "-" : Double.toString(d);
    }

    static void write(String out) throws Exception {
        HSSFWorkbook wb = new HSSFWorkbook();
        HSSFSheet plain = wb.createSheet("Plain");
        wb.createSheet("Hidden").createRow(0).createCell(0).setCellValue(1);
        wb.createSheet("VeryHidden").createRow(0).createCell(0).setCellValue(2);
        HSSFSheet locked = wb.createSheet("Locked");
        locked.createRow(0).createCell(0).setCellValue(3);
        locked.protectSheet("pw");
        HSSFSheet zeros = wb.createSheet("NoZeros");
        zeros.createRow(0).createCell(0).setCellValue(0);
        zeros.setDisplayZeros(false);
        wb.setSheetHidden(1, true);
        wb.setSheetVisibility(2, org.apache.poi.ss.usermodel.SheetVisibility.VERY_HIDDEN);

        plain.createRow(0).createCell(0).setCellValue("validated");
        plain.addMergedRegion(new CellRangeAddress(4, 5, 1, 3));
        // A list and a whole number between 1 and 10, with messages.
        DVConstraint list = DVConstraint.createExplicitListConstraint(new String[] {"a", "b", "c"});
        HSSFDataValidation dv1 = new HSSFDataValidation(new CellRangeAddressList(1, 3, 0, 0), list);
        dv1.createPromptBox("Pick", "one of a, b, c");
        dv1.createErrorBox("Wrong", "not in the list");
        plain.addValidationData(dv1);
        DVConstraint whole = DVConstraint.createNumericConstraint(DataValidationConstraint.ValidationType.INTEGER,
                DataValidationConstraint.OperatorType.BETWEEN, "1", "10");
        CellRangeAddressList two = new CellRangeAddressList();
        two.addCellRangeAddress(1, 2, 1, 2);   // first row, first column, last row, last column
        two.addCellRangeAddress(4, 3, 6, 4);
        HSSFDataValidation dv2 = new HSSFDataValidation(two, whole);
        dv2.setEmptyCellAllowed(false);
        dv2.createPromptBox("Number", "whole, 1 to 10");
        dv2.createErrorBox("Out of range", "1 to 10 only");
        dv2.setErrorStyle(DataValidation.ErrorStyle.WARNING);
        plain.addValidationData(dv2);
        DVConstraint dec = DVConstraint.createNumericConstraint(DataValidationConstraint.ValidationType.DECIMAL,
                DataValidationConstraint.OperatorType.GREATER_OR_EQUAL, "2.5", null);
        plain.addValidationData(new HSSFDataValidation(new CellRangeAddressList(8, 8, 0, 0), dec));
        try (FileOutputStream f = new FileOutputStream(out)) {
            wb.write(f);
        }
    }

    static void read(String in) throws Exception {
        PrintStream out = new PrintStream(System.out, false, "UTF-8");
        try (FileInputStream f = new FileInputStream(in)) {
            HSSFWorkbook wb = new HSSFWorkbook(f);
            for (int i = 0; i < wb.getNumberOfSheets(); ++i) {
                HSSFSheet s = wb.getSheetAt(i);
                int state = wb.isSheetVeryHidden(i) ? 2 : wb.isSheetHidden(i) ? 1 : 0;
                out.println("sheet\t" + i + "\t" + json(s.getSheetName()) + "\t" + state + "\t" + (s.getProtect() ? 1 : 0)
                        + "\t" + (s.isDisplayZeros() ? 1 : 0) + "\t" + s.getNumMergedRegions());
                List<HSSFDataValidation> dvs = s.getDataValidations();
                for (HSSFDataValidation dv : dvs) {
                    DataValidationConstraint c = dv.getValidationConstraint();
                    StringBuilder list = new StringBuilder();
                    String[] items = c.getExplicitListValues();
                    if (items != null) for (int k = 0; k < items.length; ++k) list.append(k > 0 ? "," : "").append(items[k]);
                    StringBuilder ranges = new StringBuilder();
                    for (CellRangeAddress r : dv.getRegions().getCellRangeAddresses()) {
                        if (ranges.length() > 0) ranges.append(';');
                        ranges.append(r.getFirstRow()).append(':').append(r.getLastRow()).append(':')
                                .append(r.getFirstColumn()).append(':').append(r.getLastColumn());
                    }
                    out.println("dv\t" + i + "\t" + c.getValidationType() + "\t" + c.getOperator() + "\t"
                            + (dv.getEmptyCellAllowed() ? 1 : 0) + "\t" + (dv.getShowPromptBox() ? 1 : 0) + "\t"
                            + (dv.getShowErrorBox() ? 1 : 0) + "\t" + json(dv.getPromptBoxTitle()) + "\t"
                            + json(dv.getPromptBoxText()) + "\t" + json(dv.getErrorBoxTitle()) + "\t"
                            + json(dv.getErrorBoxText()) + "\t" + json(c.getFormula1()) + "\t" + json(c.getFormula2())
                            + "\t" + json(items == null ? "" : list.toString()) + "\t" + ranges + "\t" + dv.getErrorStyle()
                            + "\t" + num(((DVConstraint) c).getValue1()) + "\t" + num(((DVConstraint) c).getValue2()));
                }
            }
        }
        out.flush();
    }

    public static void main(String[] args) throws Exception {
        if (args[0].equals("write")) write(args[1]);
        else read(args[1]);
    }
}
