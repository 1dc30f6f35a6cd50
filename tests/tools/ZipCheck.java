// Reads every entry of a ZIP file with Java's ZipFile and checks its size and CRC-32 against the
// central directory; run as `java ZipCheck.java <file>`. Exit code 1 names the first bad entry.
import java.io.InputStream;
import java.util.Enumeration;
import java.util.zip.CRC32;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;

public class ZipCheck {
    public static void main(String[] args) throws Exception {
        int count = 0;
        try (ZipFile zip = new ZipFile(args[0])) {
            byte[] buffer = new byte[1 << 16];
            for (Enumeration<? extends ZipEntry> entries = zip.entries(); entries.hasMoreElements(); ++count) {
                ZipEntry entry = entries.nextElement();
                CRC32 crc = new CRC32();
                long size = 0;
                try (InputStream in = zip.getInputStream(entry)) {
                    for (int n; (n = in.read(buffer)) > 0; size += n)
                        crc.update(buffer, 0, n);
                }
                if (size != entry.getSize() || crc.getValue() != entry.getCrc()) {
                    System.err.printf("%s: %d bytes with CRC %08x read, %d bytes with CRC %08x recorded%n",
                                      entry.getName(), size, crc.getValue(), entry.getSize(), entry.getCrc());
                    System.exit(1);
                }
            }
            if (count != zip.size()) {
                System.err.printf("%d entries read, %d recorded%n", count, zip.size());
                System.exit(1);
            }
        }
    }
}
