// Clients of other toolkits and client libraries than Xt: each case drives a real program through
// the desktop's control channel and checks what it did and drew. Tk (wish) with a button, an
// entry, a menu button's menu and a canvas, and Tk owning PRIMARY for a moment; Motif (nedit)
// editing and saving a file; Java's own Xlib toolkit (AWT and Swing) with keyboard focus, a
// button, a text field and Java2D. One server serves every case, one client at a time.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>

#include "e2e/desktop_test.h"

namespace {

// A widget's place on the screen as a client printed it: "at NAME X Y WIDTH HEIGHT" in root
// coordinates.
struct Place {
    int x = 0, y = 0, width = 0, height = 0;
};

std::map<std::string, Place> Places(const std::string &out) {
    std::map<std::string, Place> all;
    static const std::regex line("at (\\S+) (-?\\d+) (-?\\d+) (\\d+) (\\d+)");
    for (std::sregex_iterator m(out.begin(), out.end(), line), end; m != end; ++m)
        all[(*m)[1]] =
            Place{std::stoi((*m)[2]), std::stoi((*m)[3]), std::stoi((*m)[4]), std::stoi((*m)[5])};
    return all;
}

// Pure red as the screenshot shows it (the display's palette has 6-bit components).
bool IsRed(uint32_t p) {
    return (p >> 16) >= 0xF0 && (p & 0xFFFF) <= 0x0F0F;
}

class Toolkits : public e2e::DesktopTest {
protected:
    // Waits until the client has printed the text (anywhere in its output so far).
    ::testing::AssertionResult Printed(pid_t pid, const std::string &text) {
        if (e2e::WaitFor([&] { return Output(pid).find(text) != std::string::npos; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "expected \"" << text << "\"; it printed:\n"
                                             << Output(pid) << server_->Explain();
    }
    // What the client wrote on its standard error so far.
    std::string Errors(pid_t pid) {
        return e2e::ReadFile(server_->Path("out/" + std::to_string(pid) + ".err"));
    }
    // Writes the program's text to a file of the sandbox and starts it: the command, then the
    // file's path, then the arguments.
    ::testing::AssertionResult OpenProgram(const std::string &name, const char *text,
                                           const std::string &command,
                                           const std::vector<std::string> &args, pid_t *pid,
                                           e2e::ClientFrame *frame) {
        const std::string path = server_->Path(name);
        std::ofstream(path) << text;
        std::vector<std::string> argv = {command, path};
        argv.insert(argv.end(), args.begin(), args.end());
        return Open(argv, pid, frame);
    }
    // A click of the left button at the middle of the widget.
    void ClickAt(const Place &p) {
        Do("click 1 " + desktop_.DesktopPoint(p.x + p.width / 2, p.y + p.height / 2));
    }
};

// The Tk program: every widget prints its place once it is shown, and what the user did to it.
const char *kTkScript = R"(
wm title . "Tk widgets"
button .b -text "Press me" -command {puts pressed; flush stdout}
entry .e -width 20
bind .e <Return> {puts "entry:[.e get]"; flush stdout}
menubutton .mb -text File -menu .mb.m -relief raised
menu .mb.m -tearoff 0
.mb.m add command -label "Say hello" -command {puts menu-chosen; flush stdout}
bind .mb.m <Map> {
    puts "at item [winfo rootx .mb.m] [expr {[winfo rooty .mb.m] + [.mb.m yposition 0]}] [winfo width .mb.m] 16"
    flush stdout
}
canvas .c -width 160 -height 100 -bg white
.c create rectangle 20 20 100 80 -fill red -outline blue -width 3
.c create oval 110 20 150 60 -fill green
.c create text 80 92 -text "Tk canvas" -font {Helvetica 10}
pack .mb .b .e .c -side top -fill x
update
foreach w {.b .e .mb .c} {
    puts "at $w [winfo rootx $w] [winfo rooty $w] [winfo width $w] [winfo height $w]"
}
puts ready
flush stdout
)";

TEST_F(Toolkits, TkButtonEntryMenuAndCanvas) {
    pid_t wish;
    e2e::ClientFrame frame;
    ASSERT_TRUE(OpenProgram("widgets.tcl", kTkScript, "/usr/bin/wish", {"-sync"}, &wish, &frame));
    ASSERT_TRUE(Printed(wish, "ready"));
    std::map<std::string, Place> at = Places(Output(wish));
    ASSERT_EQ(at.size(), 4u) << Output(wish);
    Do("frame " + frame.Handle() + " activate");

    ClickAt(at[".b"]);
    EXPECT_TRUE(Printed(wish, "pressed"));

    ClickAt(at[".e"]);
    Do("type tiv and Tk\\n");
    EXPECT_TRUE(Printed(wish, "entry:tiv and Tk"));

    // The menu is an override-redirect window of its own under a pointer grab.
    ClickAt(at[".mb"]);
    ASSERT_TRUE(Printed(wish, "at item "));
    ClickAt(Places(Output(wish))["item"]);
    EXPECT_TRUE(Printed(wish, "menu-chosen"));

    // The canvas: the red rectangle inside its blue outline, the green oval.
    const Place &c = at[".c"];
    const e2e::Box red{c.x + 24, c.y + 24, 72, 52}, oval{c.x + 120, c.y + 30, 20, 20};
    auto isGreen = [](uint32_t p) {
        return (p >> 16) <= 0x0F && ((p >> 8) & 0xFF) >= 0x80 && (p & 0xFF) <= 0x0F;
    };
    e2e::Screenshot shot = desktop_.WaitForShot([&](const e2e::Screenshot &s) {
        return s.Count(red, IsRed) == red.width * red.height &&
               s.Count(oval, isGreen) > oval.width * oval.height / 2;
    });
    EXPECT_EQ(shot.Count(red, IsRed), red.width * red.height);
    EXPECT_GT(shot.Count(oval, isGreen), oval.width * oval.height / 2);
    EXPECT_EQ(Errors(wish), "");
    EXPECT_EQ(server_->Log().find("TIV Routine error"), std::string::npos) << server_->Explain();
}

// Motif: keys typed into nedit's text widget, then Ctrl+S, reach the file it edits.
TEST_F(Toolkits, MotifEditorSavesWhatWasTyped) {
    const std::string file = server_->Path("edited.txt");
    std::ofstream(file) << "first line\n";
    pid_t nedit;
    e2e::ClientFrame frame;
    ASSERT_TRUE(Open({"/usr/bin/nedit", "-geometry", "60x10", file}, &nedit, &frame));
    Do("frame " + frame.Handle() + " activate");
    Do("type typed by tiv\\n");
    // nedit marks its title once it has read the keys; by then it is past its start-up, whose
    // key grabs for the accelerators come after its window is mapped.
    EXPECT_TRUE(e2e::WaitFor([&] {
        e2e::ClientFrame now;
        return desktop_.Find(frame.frame.hwnd, &now) &&
               now.frame.title.find("(modified)") != std::string::npos;
    })) << server_->Control("list");
    Do("key 29 down");
    Do("key 31"); // S
    Do("key 29 up");
    EXPECT_TRUE(e2e::WaitFor([&] { return e2e::ReadFile(file) == "typed by tiv\nfirst line\n"; }))
        << "the file holds \"" << e2e::ReadFile(file) << "\"\n"
        << Errors(nedit) << server_->Explain();
    EXPECT_EQ(Errors(nedit).find("X Error"), std::string::npos) << Errors(nedit);
    EXPECT_EQ(server_->Log().find("TIV Routine error"), std::string::npos) << server_->Explain();
}

// The Swing program: a button, a panel drawn with Java2D, a text field; it prints what the user
// did. Focus starts on the button and Tab moves it to the text field.
const char *kSwingSource = R"(
import javax.swing.*;
import java.awt.*;
public class Widgets {
    public static void main(String[] args) throws Exception {
        SwingUtilities.invokeAndWait(() -> {
            JFrame f = new JFrame("Swing widgets");
            f.setDefaultCloseOperation(JFrame.EXIT_ON_CLOSE);
            JButton b = new JButton("Press");
            b.addActionListener(e -> { System.out.println("pressed"); System.out.flush(); });
            JTextField t = new JTextField(20);
            t.addActionListener(e -> { System.out.println("typed:" + t.getText()); System.out.flush(); });
            JPanel drawing = new JPanel() {
                protected void paintComponent(Graphics g) {
                    super.paintComponent(g);
                    g.setColor(Color.RED);
                    g.fillRect(10, 10, 120, 80);
                    g.setColor(Color.BLUE);
                    g.fillOval(140, 10, 80, 80);
                }
            };
            drawing.setBackground(Color.WHITE);
            drawing.setPreferredSize(new Dimension(240, 100));
            f.add(b, BorderLayout.NORTH);
            f.add(drawing, BorderLayout.CENTER);
            f.add(t, BorderLayout.SOUTH);
            f.pack();
            f.setVisible(true);
        });
    }
}
)";

TEST_F(Toolkits, SwingButtonTextFieldAndDrawing) {
    pid_t java;
    e2e::ClientFrame frame;
    ASSERT_TRUE(OpenProgram("Widgets.java", kSwingSource, "/usr/bin/java", {}, &java, &frame));
    const e2e::Box inside = desktop_.ToX(frame.client);
    auto isBlue = [](uint32_t p) { return (p >> 8) <= 0x0F0F && (p & 0xFF) >= 0xF0; };
    // Java paints once the frame is up; its drawing shows in the client area.
    e2e::Screenshot shot = desktop_.WaitForShot([&](const e2e::Screenshot &s) {
        return s.Count(inside, IsRed) >= 120 * 80 && s.Count(inside, isBlue) > 3000;
    });
    EXPECT_GE(shot.Count(inside, IsRed), 120 * 80) << server_->Explain();
    EXPECT_GT(shot.Count(inside, isBlue), 3000) << server_->Explain();

    Do("frame " + frame.Handle() + " activate");
    // Space presses the focused button; a button fires when the key goes up.
    EXPECT_TRUE(e2e::WaitFor([&] {
        Do("key 57");
        return e2e::WaitFor([&] { return Output(java).find("pressed") != std::string::npos; },
                            2000);
    })) << Output(java)
        << Errors(java);
    Do("key 15"); // Tab
    Do("type tiv and Swing\\n");
    EXPECT_TRUE(Printed(java, "typed:tiv and Swing")) << Errors(java);
    EXPECT_EQ(Errors(java).find("X Error"), std::string::npos) << Errors(java);
    EXPECT_EQ(server_->Log().find("TIV Routine error"), std::string::npos) << server_->Explain();
}

// A Tk program takes PRIMARY and ends before anybody pastes it: text put on the desktop's
// clipboard afterwards still reaches X clients (the bridge takes the ownerless selection back).
TEST_F(Toolkits, DesktopTextReachesXClientsAfterATkOwnerOfPrimaryEnded) {
    const std::string script = server_->Path("primary.tcl");
    std::ofstream(script) << "selection handle -selection PRIMARY . {apply {{o m} {return tk}}}\n"
                             "selection own -selection PRIMARY .\n"
                             "update\nputs owned\nflush stdout\nexit\n";
    e2e::ClientResult tk = server_->Run({"/usr/bin/wish", script});
    ASSERT_EQ(tk.status, 0) << tk.err;
    ASSERT_NE(tk.out.find("owned"), std::string::npos) << tk.out << tk.err;
    Do("clipboard set from the desktop");
    e2e::ClientResult paste = server_->Run({"xclip", "-display", server_->DisplayName(), "-o"});
    EXPECT_EQ(paste.status, 0) << paste.err << server_->Explain();
    EXPECT_EQ(paste.out, "from the desktop");
}

} // namespace
