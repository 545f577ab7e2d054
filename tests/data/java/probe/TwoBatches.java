package probe;

import java.nio.file.Files;
import java.nio.file.Paths;

/**
 * Writes args[0] numbered lines "first <n>" to System.out, dotted to 100
 * bytes, then waits until the file args[1] exists, then writes as many
 * "second <n>" lines and returns: the test changes the world in between.
 */
public class TwoBatches {
    public static void main(String[] args) throws InterruptedException {
        int lines = Integer.parseInt(args[0]);
        batch("first", lines);
        while (!Files.exists(Paths.get(args[1]))) Thread.sleep(20);
        batch("second", lines);
    }

    private static void batch(String name, int lines) {
        for (int n = 0; n < lines; n++) {
            StringBuilder line = new StringBuilder(name).append(' ').append(n).append(' ');
            while (line.length() < 99) line.append('.');
            System.out.println(line);
        }
    }
}
