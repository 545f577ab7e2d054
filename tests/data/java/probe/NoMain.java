package probe;

/** A class that loads but has no static main(String[]). */
public class NoMain {
    public void main(String[] args) {
        System.out.println("an instance method named main");
    }
}
