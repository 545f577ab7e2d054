package probe;

import java.io.IOException;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;

/**
 * Prints how many of the process's open file descriptors point at a jar in
 * the directory its argument names: "open jars <n>".
 */
public class OpenJars {
    public static void main(String[] args) throws IOException {
        Path folder = Paths.get(args[0]).toRealPath();
        int count = 0;
        try (DirectoryStream<Path> links = Files.newDirectoryStream(Paths.get("/proc/self/fd"))) {
            for (Path link : links) {
                Path target;
                try {
                    target = Files.readSymbolicLink(link);
                } catch (IOException gone) {
                    // The stream's own descriptor, closed by now.
                    continue;
                }
                if (folder.equals(target.getParent()) && target.toString().endsWith(".jar")) count++;
            }
        }
        System.out.println("open jars " + count);
    }
}
