// Prints the formula text Apache POI (HSSF) renders for every formula cell
// of the first sheet: "row<TAB>column<TAB>text", 0-based.
import java.io.FileInputStream;
import org.apache.poi.hssf.usermodel.HSSFWorkbook;
import org.apache.poi.ss.usermodel.Cell;
import org.apache.poi.ss.usermodel.CellType;
import org.apache.poi.ss.usermodel.Row;
import org.apache.poi.ss.usermodel.Sheet;

public class PoiFormulas {
    public static void main(String[] args) throws Exception {
        try (FileInputStream in = new FileInputStream(args[0]); HSSFWorkbook wb = new HSSFWorkbook(in)) {
            Sheet sheet = wb.getSheetAt(0);
            StringBuilder out = new StringBuilder();
            for (Row row : sheet) {
                for (Cell cell : row) {
                    if (cell.getCellType() != CellType.FORMULA) continue;
                    String text;
                    try {
                        text = cell.getCellFormula();
                    } catch (RuntimeException e) {
                        text = "<" + e.getClass().getSimpleName() + ": " + e.getMessage() + ">";
                    }
                    out.append(cell.getRowIndex()).append('\t').append(cell.getColumnIndex()).append('\t')
                       .append(text).append('\n');
                }
            }
            System.out.write(out.toString().getBytes("UTF-8"));
            System.out.flush();
        }
    }
}
