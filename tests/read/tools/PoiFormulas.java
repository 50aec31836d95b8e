// Prints every formula cell of a workbook as Apache POI's HSSF reads it:
// one line "sheet<TAB>row<TAB>column<TAB>formula text" per cell, in sheet,
// row and column order.  POI expands shared formulas itself, so a template
// and the workbook written from it must print the same lines.
// Usage: java -cp POI_JARS:. PoiFormulas FILE.xls
import java.io.FileInputStream;
import org.apache.poi.hssf.usermodel.HSSFWorkbook;
import org.apache.poi.ss.usermodel.Cell;
import org.apache.poi.ss.usermodel.CellType;
import org.apache.poi.ss.usermodel.Row;
import org.apache.poi.ss.usermodel.Sheet;

public class PoiFormulas {
    public static void main(String[] args) throws Exception {
        try (FileInputStream in = new FileInputStream(args[0]); HSSFWorkbook wb = new HSSFWorkbook(in)) {
            for (int s = 0; s < wb.getNumberOfSheets(); s++) {
                Sheet sh = wb.getSheetAt(s);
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
}
