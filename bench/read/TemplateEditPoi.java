// T1 with Apache POI HSSF (Debian libapache-poi-java): open the W1 workbook
// as a template, change the same 1000 cells as bench_template_edit, write
// the result as a new workbook.
//   javac -cp POI_JARS -d DIR TemplateEditPoi.java
//   java -cp POI_JARS:DIR TemplateEditPoi TEMPLATE OUT
// Prints 'WORK <seconds>' (open, writes, write-out) and, from the written
// file read back, the CHECK line of bench_template_edit.
import java.io.*;
import java.util.Locale;
import org.apache.poi.hssf.usermodel.*;
import org.apache.poi.ss.usermodel.*;

public class TemplateEditPoi {
    static int row(int i) { return (int) ((i * 4099L) % 65536); }
    static int col(int i) { return i % 10; }

    public static void main(String[] args) throws Exception {
        long t0 = System.nanoTime();
        HSSFWorkbook wb;
        try (FileInputStream in = new FileInputStream(args[0])) { wb = new HSSFWorkbook(in); }
        HSSFSheet sh = wb.getSheetAt(0);
        for (int i = 0; i < 1000; i++) {
            HSSFRow r = sh.getRow(row(i));
            if (r == null) r = sh.createRow(row(i));
            HSSFCell c = r.getCell(col(i));
            if (c == null) c = r.createCell(col(i));
            if (i % 2 == 0) c.setCellValue(i + 0.25); else c.setCellValue("edit " + i);
        }
        try (FileOutputStream out = new FileOutputStream(args[1])) { wb.write(out); }
        wb.close();
        long t1 = System.nanoTime();
        System.out.printf(Locale.ROOT, "WORK %.6f%n", (t1 - t0) / 1e9);

        double numsum = 0; long strlen = 0, cells = 0;
        try (FileInputStream in = new FileInputStream(args[1]); HSSFWorkbook back = new HSSFWorkbook(in)) {
            HSSFSheet s = back.getSheetAt(0);
            for (int i = 0; i < 1000; i++) {
                HSSFRow r = s.getRow(row(i));
                HSSFCell c = r == null ? null : r.getCell(col(i));
                if (c == null) continue;
                if (c.getCellType() == CellType.NUMERIC) { numsum += c.getNumericCellValue(); cells++; }
                else if (c.getCellType() == CellType.STRING) { strlen += c.getStringCellValue().length(); cells++; }
            }
        }
        System.out.printf(Locale.ROOT, "CHECK numsum=%.6f strlen=%d cells=%d%n", numsum, strlen, cells);
    }
}
