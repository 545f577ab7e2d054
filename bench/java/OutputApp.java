// The capture benchmark's application: writes MIB mebibytes through
// System.out, in lines of 100 bytes (99 characters and the line end), then
// returns from main. Every line is numbered, so that the logs can be
// checked line by line.
public final class OutputApp {
    public static void main(String[] args) {
        long lines = Long.parseLong(args[0]) * 1024 * 1024 / 100;
        StringBuilder padding = new StringBuilder();
        while (padding.length() < 99) padding.append('.');
        String dots = padding.toString();
        for (long line = 0; line < lines; line++) {
            String number = Long.toString(line);
            System.out.println(number + dots.substring(number.length()));
        }
    }
}
