// Prints what Apache POI's HSSF reads of formulas, headers and footers in
// workbooks: per file a line "# FILE", then per sheet its header and footer
// ("H<TAB>sheet<TAB>left|centre|right", "F<TAB>..."), then every formula cell
// as "sheet<TAB>row<TAB>column<TAB>formula text", in sheet, row and column
// order.  A file POI cannot open gives "! <exception>".  POI expands shared
// formulas itself, so a template and the workbook written from it must
// print the same lines.
// Usage: java -cp POI_JARS:. PoiFormulas [-p PASSWORD] FILE.xls [[-p PASSWORD] FILE.xls ...]
// (-p applies to the file after it).
import java.io.FileInputStream;
import org.apache.poi.hssf.record.crypto.Biff8EncryptionKey;
import org.apache.poi.hssf.usermodel.HSSFWorkbook;
import org.apache.poi.ss.usermodel.Cell;
import org.apache.poi.ss.usermodel.CellType;
import org.apache.poi.ss.usermodel.HeaderFooter;
import org.apache.poi.ss.usermodel.Row;
import org.apache.poi.ss.usermodel.Sheet;

public class PoiFormulas {
    static String hf(HeaderFooter h) { return h.getLeft() + "|" + h.getCenter() + "|" + h.getRight(); }

    static void dump(String file) throws Exception {
        try (FileInputStream in = new FileInputStream(file); HSSFWorkbook wb = new HSSFWorkbook(in)) {
            for (int s = 0; s < wb.getNumberOfSheets(); s++) {
                Sheet sh = wb.getSheetAt(s);
                System.out.println("H\t" + s + "\t" + hf(sh.getHeader()));
                System.out.println("F\t" + s + "\t" + hf(sh.getFooter()));
                for (Row row : sh) {
                    for (Cell cell : row) {
                        if (cell.getCellType() != CellType.FORMULA) continue;
                        String f;
                        try {
                            f = cell.getCellFormula();
                        } catch (RuntimeException e) {
                            f = "!" + e.getClass().getSimpleName();
                        }
                        System.out.println(s + "\t" + cell.getRowIndex() + "\t" + cell.getColumnIndex() + "\t" + f);
                    }
                }
            }
        }
    }

    public static void main(String[] args) {
        String password = null;
        for (int i = 0; i < args.length; i++) {
            if (args[i].equals("-p") && i + 1 < args.length) {
                password = args[++i];
                continue;
            }
            System.out.println("# " + args[i]);
            Biff8EncryptionKey.setCurrentUserPassword(password);
            try {
                dump(args[i]);
            } catch (Exception | Error e) {
                System.out.println("! " + e.getClass().getSimpleName());
            }
            password = null;
        }
        Biff8EncryptionKey.setCurrentUserPassword(null);
    }
}
