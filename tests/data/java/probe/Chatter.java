package probe;

/**
 * Writes through System.out and System.err from several threads at once:
 * args[0] threads, each args[1] numbered lines "<stream> <thread> <n>" and
 * dots to 100 bytes, then returns from main once all have ended.
 */
public class Chatter {
    public static void main(String[] args) throws InterruptedException {
        int threads = Integer.parseInt(args[0]);
        int lines = Integer.parseInt(args[1]);
        Thread[] writers = new Thread[threads];
        for (int t = 0; t < threads; t++) {
            final int thread = t;
            writers[t] = new Thread(() -> {
                for (int n = 0; n < lines; n++) {
                    System.out.println(pad("out " + thread + " " + n));
                    System.err.println(pad("err " + thread + " " + n));
                }
            });
            writers[t].start();
        }
        for (Thread writer : writers) writer.join();
        System.out.println("chatter done");
    }

    private static String pad(String text) {
        StringBuilder line = new StringBuilder(text).append(' ');
        while (line.length() < 99) line.append('.');
        return line.toString();
    }
}
