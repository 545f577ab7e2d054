package probe;

/** Prints the environment variables that its arguments name, "name=value" a line. */
public class PrintEnvironment {
    public static void main(String[] names) {
        for (String name : names) {
            System.out.println(name + "=" + System.getenv(name));
        }
    }
}
