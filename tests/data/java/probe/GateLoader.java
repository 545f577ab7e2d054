package probe;

import java.nio.file.Files;
import java.nio.file.Paths;

/**
 * A system class loader (-Djava.system.class.loader=probe.GateLoader) that
 * holds the virtual machine's creation until the file that probe.gate
 * names exists, having written probe.gatewaiting: the runtime is being
 * made and no application code can run yet.
 */
public class GateLoader extends ClassLoader {
    public GateLoader(ClassLoader parent) {
        super(parent);
        ServiceProbe.write("probe.gatewaiting", "waiting\n");
        String gate = System.getProperty("probe.gate");
        while (gate != null && !Files.exists(Paths.get(gate))) {
            try {
                Thread.sleep(20);
            } catch (InterruptedException e) {
                break;
            }
        }
    }
}
