import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.util.HashSet;
import java.util.Set;

/**
 * A TCP echo server run as a service by tether. It echoes whatever a client
 * sends on the port given as its first argument (default 7007), and ends
 * when a connection arrives on the stop port that tether passes as the
 * system property service.stop.port: it closes its sockets, waits for its
 * threads and returns from main, so that the virtual machine can be
 * destroyed and the service reported stopped.
 */
public class EchoServer {
    private final ServerSocket echoListener;
    private final Set<Socket> clients = new HashSet<>();
    private boolean stopping;

    private EchoServer(ServerSocket echoListener) {
        this.echoListener = echoListener;
    }

    public static void main(String[] args) throws IOException, InterruptedException {
        int echoPort = args.length > 0 ? Integer.parseInt(args[0]) : 7007;
        int stopPort = Integer.parseInt(System.getProperty("service.stop.port", "8375"));
        // tether connects to 127.0.0.1 and to nothing else.
        InetAddress loopback = InetAddress.getByName("127.0.0.1");

        try (ServerSocket stopListener = new ServerSocket(stopPort, 1, loopback);
             ServerSocket echoListener = new ServerSocket(echoPort, 50, loopback)) {
            EchoServer server = new EchoServer(echoListener);
            Thread acceptor = new Thread(server::acceptClients, "echo-acceptor");
            acceptor.start();
            System.out.println("EchoServer: echoing on 127.0.0.1:" + echoPort
                    + ", stop port " + stopPort);

            // The connection itself is the request; nothing is read from it.
            stopListener.accept().close();
            System.out.println("EchoServer: stop requested");
            server.stop();
            acceptor.join();
        }
        System.out.println("EchoServer: stopped");
    }

    private void acceptClients() {
        while (true) {
            Socket client;
            try {
                client = echoListener.accept();
            } catch (IOException e) {
                return; // the listener was closed by stop()
            }
            if (!register(client)) {
                closeQuietly(client);
                return;
            }
            new Thread(() -> echo(client), "echo-client").start();
        }
    }

    private void echo(Socket client) {
        System.out.println("EchoServer: client connected");
        try (InputStream in = client.getInputStream(); OutputStream out = client.getOutputStream()) {
            byte[] buffer = new byte[4096];
            int read;
            while ((read = in.read(buffer)) > 0) {
                out.write(buffer, 0, read);
                out.flush();
            }
        } catch (IOException e) {
            // The client went away, or stop() closed its socket.
        } finally {
            unregister(client);
            closeQuietly(client);
        }
        System.out.println("EchoServer: client disconnected");
    }

    private synchronized boolean register(Socket client) {
        if (stopping) return false;
        clients.add(client);
        return true;
    }

    private synchronized void unregister(Socket client) {
        clients.remove(client);
    }

    /** Closes the listener and every client, which ends all our threads. */
    private void stop() {
        Set<Socket> open;
        synchronized (this) {
            stopping = true;
            open = new HashSet<>(clients);
        }
        closeQuietly(echoListener);
        for (Socket client : open) closeQuietly(client);
    }

    private static void closeQuietly(AutoCloseable closeable) {
        try {
            closeable.close();
        } catch (Exception e) {
            // Nothing more to do at the end.
        }
    }
}
