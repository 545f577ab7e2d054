package probe;

/** Prints the system properties that its arguments name, "name=value" a line. */
public class PrintProperties {
    public static void main(String[] names) {
        for (String name : names) {
            System.out.println(name + "=" + System.getProperty(name));
        }
    }
}
