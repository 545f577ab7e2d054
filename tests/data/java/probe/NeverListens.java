package probe;

import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;

/**
 * Opens no stop port. Runs until the file named by its first argument
 * appears, or for at most the seconds of its second argument (default 10).
 */
public class NeverListens {
    public static void main(String[] args) throws InterruptedException {
        Path signal = Paths.get(args[0]);
        long seconds = args.length > 1 ? Long.parseLong(args[1]) : 10;
        long deadline = System.nanoTime() + seconds * 1_000_000_000L;
        System.out.println("running without a stop listener");
        while (!Files.exists(signal)) {
            if (System.nanoTime() - deadline > 0) {
                System.out.println("gave up waiting");
                return;
            }
            Thread.sleep(20);
        }
        System.out.println("file seen, main returns");
    }
}
