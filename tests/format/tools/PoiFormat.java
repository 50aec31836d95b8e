// Reads "value<TAB>code" lines (code as a JSON string) on standard input and
// prints one JSON string per line: Apache POI's
// DataFormatter(Locale.US).formatRawCellContents rendering.  Used by the
// interop test of the number-format renderer.
import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.util.Locale;
import org.apache.poi.ss.usermodel.DataFormatter;

public class PoiFormat {
    static String unjson(String s) {
        StringBuilder b = new StringBuilder();
        for (int i = 1; i < s.length() - 1; i++) {
            char c = s.charAt(i);
            if (c != '\\') { b.append(c); continue; }
            char d = s.charAt(++i);
            switch (d) {
                case 'n': b.append('\n'); break;
                case 't': b.append('\t'); break;
                case 'r': b.append('\r'); break;
                case 'b': b.append('\b'); break;
                case 'f': b.append('\f'); break;
                case 'u': b.append((char) Integer.parseInt(s.substring(i + 1, i + 5), 16)); i += 4; break;
                default: b.append(d);
            }
        }
        return b.toString();
    }
    static String json(String s) {
        StringBuilder b = new StringBuilder("\"");
        for (char c : s.toCharArray()) {
            if (c == '"' || c == '\\') b.append('\\').append(c);
            else if (c < 0x20) b.append(String.format("\\u%04x", (int) c));
            else b.append(c);
        }
        return b.append('"').toString();
    }
    public static void main(String[] args) throws Exception {
        DataFormatter f = new DataFormatter(Locale.US);
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
        PrintStream out = new PrintStream(System.out, false, "UTF-8");
        String line;
        int idx = 0;
        while ((line = in.readLine()) != null) {
            if (line.isEmpty()) continue;
            int tab = line.indexOf('\t');
            double v = Double.parseDouble(line.substring(0, tab));
            String code = unjson(line.substring(tab + 1));
            String r;
            try { r = f.formatRawCellContents(v, 164 + (idx++ % 200), code); }
            catch (Exception e) { r = "!ERR " + e; }
            out.println(json(r));
        }
        out.flush();
    }
}
