// The benchmark's application. On entry to main it stamps the monotonic
// clock (the same clock as the harness's) and tells the harness so; then it
// listens on the stop port and returns from main as soon as a connection
// arrives.
//
// Arguments choose how the harness is told: none or "stdout" writes a line
// to standard output; "fifo PATH" writes it to a named pipe; "tcp PORT"
// sends it over a TCP connection to 127.0.0.1; "halt" ends the process at
// once, telling nothing. Lines:
//   tether-bench main <entered>
//   tether-bench listening <entered> <signalled> <listening>
// with System.nanoTime() values. String concatenation and formatting are
// avoided on purpose: either would load classes before the stop listener
// and skew what is measured.
import java.io.FileOutputStream;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.net.Socket;

public final class BenchApp {
    private static final byte[] PREFIX = {
        't', 'e', 't', 'h', 'e', 'r', '-', 'b', 'e', 'n', 'c', 'h', ' '};
    private static final byte[] MAIN = {'m', 'a', 'i', 'n'};
    private static final byte[] LISTENING = {'l', 'i', 's', 't', 'e', 'n', 'i', 'n', 'g'};

    private static int putBytes(byte[] line, int at, byte[] part) {
        System.arraycopy(part, 0, line, at, part.length);
        return at + part.length;
    }

    private static int putNumber(byte[] line, int at, long value) {
        line[at++] = ' ';
        byte[] digits = new byte[20];
        int count = 0;
        do {
            digits[count++] = (byte) ('0' + (int) (value % 10));
            value /= 10;
        } while (value > 0);
        while (count > 0) line[at++] = digits[--count];
        return at;
    }

    private static byte[] line(byte[] word, long[] stamps) {
        byte[] line = new byte[PREFIX.length + word.length + 21 * stamps.length + 1];
        int at = putBytes(line, 0, PREFIX);
        at = putBytes(line, at, word);
        for (long stamp : stamps) at = putNumber(line, at, stamp);
        line[at++] = '\n';
        byte[] exact = new byte[at];
        System.arraycopy(line, 0, exact, 0, at);
        return exact;
    }

    private static InetAddress loopback() throws Exception {
        return InetAddress.getByAddress(new byte[] {127, 0, 0, 1});
    }

    // The channel stays open for the second line.
    private static OutputStream openChannel(String[] args) throws Exception {
        String kind = args.length > 0 ? args[0] : "stdout";
        if (kind.equals("fifo")) return new FileOutputStream(args[1]);
        if (kind.equals("tcp")) {
            return new Socket(loopback(), Integer.parseInt(args[1])).getOutputStream();
        }
        return System.out;
    }

    public static void main(String[] args) throws Exception {
        long entered = System.nanoTime();
        // "halt": end the process on entry, for counting what it took to
        // get here (bench/callgrind.py).
        if (args.length > 0 && args[0].equals("halt")) Runtime.getRuntime().halt(0);
        OutputStream channel = openChannel(args);
        channel.write(line(MAIN, new long[] {entered}));
        channel.flush();
        long signalled = System.nanoTime();

        // -Dbench.deaf=true: an application that never listens, which
        // only tether's fallback (Runtime.exit) ends.
        if (Boolean.getBoolean("bench.deaf")) {
            channel.write(line(LISTENING, new long[] {entered, signalled, System.nanoTime()}));
            channel.flush();
            Thread.sleep(Long.MAX_VALUE);
        }
        int port = Integer.parseInt(System.getProperty("service.stop.port"));
        ServerSocket server = new ServerSocket(port, 1, loopback());
        long listening = System.nanoTime();
        channel.write(line(LISTENING, new long[] {entered, signalled, listening}));
        channel.flush();

        // The connection alone is the request to stop.
        server.accept();
    }
}
