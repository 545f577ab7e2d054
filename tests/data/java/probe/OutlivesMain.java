package probe;

/** Starts a non-daemon thread that is still running when main returns. */
public class OutlivesMain {
    public static void main(String[] args) throws InterruptedException {
        Thread worker = new Thread(() -> {
            try {
                Thread.sleep(700);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
            System.out.println("worker ends");
        }, "worker");
        worker.start();
        System.out.println("main returns");
    }
}
