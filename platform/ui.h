// A small window toolkit on SDL2 and SDL2_ttf: an application object, a borderless
// form cut to the outline of its skin picture, transparent click areas, transparent
// text labels and a Yes/No message box. Only what the player window needs.
//
// Everything runs on the main thread. Controls belong to their form and are
// deleted with it; forms belong to the application object.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct SDL_Window;
struct SDL_Surface;
union SDL_Event;
struct _TTF_Font;

class TForm;
class TApplication;

class TObject {
public:
    virtual ~TObject() = default;
};

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner) : Owner(owner) {}
    TComponent* Owner;
};

using TNotifyEvent = std::function<void(TObject* sender)>;

// A control on a form: a rectangle in the form's client area, in pixels.
class TControl : public TComponent {
public:
    explicit TControl(TForm* owner);  // the form owns and deletes it
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    bool Visible = true;
    bool Contains(int x, int y) const {
        return Visible && x >= Left && x < Left + Width && y >= Top && y < Top + Height;
    }
    void SetBounds(int left, int top, int width, int height) {
        Left = left, Top = top, Width = width, Height = height;
    }
};

// A transparent click area: it paints nothing of its own and only takes clicks.
// While it is held down, or for FlashMs after Click() from the keyboard, the form
// shows the pressed picture of the skin under it.
class TImage : public TControl {
public:
    using TControl::TControl;
    TNotifyEvent OnClick;
    // Runs OnClick as a mouse click would, with a brief pressed look.
    void Click();
    static constexpr uint32_t FlashMs = 140;
    bool ShowsPressed(uint32_t nowMs) const { return held || nowMs < flashUntilMs; }

private:
    friend class TForm;
    bool held = false;          // pressed by the mouse and the pointer still over it
    uint32_t flashUntilMs = 0;  // SDL ticks
};

// A transparent text in the form's font, drawn straight onto the face from
// (Left, Top). Line breaks in Caption ("\r", "\n" or either pair) start new lines.
// The bounds only decide where the label takes the mouse; the text is not clipped.
// The form repaints by itself when a caption changes.
class TLabel : public TControl {
public:
    using TControl::TControl;
    std::string Caption;

private:
    friend class TForm;
    std::string painted;  // the caption on the screen
};

// A filled rectangle in one colour, painted on the face under the labels. The form
// repaints by itself when it moves, resizes, shows, hides or changes colour.
class TShape : public TControl {
public:
    using TControl::TControl;
    uint32_t Color = 0x000000;  // 0xRRGGBB

private:
    friend class TForm;
    struct Look {
        int left, top, width, height;
        bool visible;
        uint32_t color;
        bool operator==(const Look&) const = default;
    };
    Look Now() const { return {Left, Top, Width, Height, Visible, Color}; }
    Look painted{};
};

// The form-shaping component: the skin picture becomes the form's face and its
// outline (every pixel whose colour differs from the top-left corner pixel); a
// press on the face where no control lies drags the window.
class TLMDFormShape : public TComponent {
public:
    explicit TLMDFormShape(TForm* owner);
    ~TLMDFormShape() override;
    bool ShowFormCaption = false;
    bool FormDragable = true;
    // Windows bitmaps (BMP) in memory. The pressed picture is the same device with
    // every key drawn pushed in; it may be missing.
    bool LoadSkin(const uint8_t* bmp, size_t size);
    bool LoadPressedSkin(const uint8_t* bmp, size_t size);
    int SkinWidth() const;
    int SkinHeight() const;
    // One byte per skin pixel, row by row: 1 inside the outline, 0 outside.
    const std::vector<uint8_t>& Region() const { return region; }
    bool InRegion(int x, int y) const;
    // The skin's colour at (x, y) as 0xRRGGBB, of the pressed picture if asked.
    uint32_t SkinPixel(int x, int y, bool pressed = false) const;

private:
    friend class TForm;
    SDL_Surface* skin = nullptr;     // 32-bit copies of the pictures
    SDL_Surface* pressed = nullptr;
    std::vector<uint8_t> region;
};

enum TBorderStyle { bsNone, bsSingle };
enum TPosition { poDesigned, poScreenCenter };
enum TCloseAction { caNone, caHide, caFree, caMinimize };

struct TFont {
    std::string Name = "DejaVu Sans";  // a fontconfig family
    int Height = -11;                  // negative: character height in pixels at 96 dpi
    uint32_t Color = 0x000000;         // 0xRRGGBB
};

using TCloseEvent = std::function<void(TObject* sender, TCloseAction& action)>;
// key: a character ('1', 'a', ' '), '\r' for Enter or 27 for Escape.
using TKeyPressEvent = std::function<void(TObject* sender, char& key)>;
using TDropFileEvent = std::function<void(TObject* sender, const std::string& path)>;
// Several files dropped at once, in the order the desktop gave them.
using TDropFilesEvent = std::function<void(TObject* sender, const std::vector<std::string>& paths)>;
// Keys without a character, as virtual key codes (VK_LEFT ...); the handler sees no Ctrl,
// Alt or Super chords.
using TKeyDownEvent = std::function<void(TObject* sender, uint16_t& key)>;
constexpr uint16_t VK_LEFT = 0x25;
constexpr uint16_t VK_RIGHT = 0x27;

// A timer on a form: OnTimer runs on the main thread from the application's loop every
// Interval milliseconds while Enabled (late rather than twice when the loop was busy).
class TTimer : public TComponent {
public:
    explicit TTimer(TForm* owner);  // the form owns and deletes it
    uint32_t Interval = 1000;
    bool Enabled = true;
    TNotifyEvent OnTimer;

private:
    friend class TForm;
    uint32_t dueMs = 0;  // SDL ticks; 0: not yet started
};

class TForm : public TComponent {
public:
    explicit TForm(TComponent* owner);
    ~TForm() override;

    std::string Caption;
    TBorderStyle BorderStyle = bsSingle;
    TPosition Position = poDesigned;
    int ClientWidth = 0;
    int ClientHeight = 0;
    TFont Font;
    TCloseEvent OnClose;
    TKeyPressEvent OnKeyPress;
    TDropFileEvent OnDropFile;
    // When set, a drop of several files comes here as one list (and OnDropFile sees none).
    TDropFilesEvent OnDropFiles;
    TKeyDownEvent OnKeyDown;

    // Creates the window (shaped after the form's shape component when it has
    // one) and shows it; false when no window can be made.
    bool Show();
    // Asks OnClose; unless it answers caNone the form hides, and closing the main
    // form ends the application.
    void Close();
    // Shows the window again if it was minimised or hidden, and raises it.
    void BringToFront();
    // Paints the face again at the next chance.
    void Invalidate() { dirty = true; }
    // Paints now if anything changed.
    void Update();

    SDL_Window* Handle() const { return window; }
    uint32_t WindowId() const;
    // Where a press lands: the topmost visible control under (x, y), or nullptr.
    TControl* ControlAt(int x, int y) const;
    // A press there drags the window: on the face, under no control.
    bool IsDragPoint(int x, int y) const;
    // The form's events: mouse, keys, dropped files, close. Public so that a
    // test can feed the form without a display.
    void HandleEvent(const SDL_Event& event);
    // Earliest pending end of a key's pressed look, in SDL ticks; 0 if none.
    uint32_t NextFlashEnd() const;
    // Forget a press in progress (after a modal box swallowed its release).
    void CancelPress();
    // Runs the timers that are due; gives the ticks until the next one is (0: none enabled).
    uint32_t RunTimers();

private:
    friend class TControl;
    friend class TLMDFormShape;
    friend class TTimer;
    void Paint();
    void PaintLabel(SDL_Surface* target, TLabel& label);
    TLMDFormShape* Shape() const;
    _TTF_Font* FormFont();

    std::vector<std::unique_ptr<TComponent>> components;  // owned, in creation order
    std::vector<TControl*> controls;                      // the same controls, in z order
    SDL_Window* window = nullptr;
    _TTF_Font* font = nullptr;
    bool fontTried = false;
    bool dirty = true;
    bool flashShown = false;     // a pressed look was painted and must be taken off
    TImage* pressedImage = nullptr;
    bool dragging = false;
    int dragStartMouseX = 0, dragStartMouseY = 0;    // global pointer at the press
    int dragStartWindowX = 0, dragStartWindowY = 0;  // window position at the press
    bool dropping = false;                           // between a drop's begin and its end
    std::vector<std::string> dropped;                // the files of the drop so far
    void DeliverDrop();
};

// Message box flags and answers.
constexpr int MbYesNo = 0x04;
constexpr int IdYes = 6;
constexpr int IdNo = 7;

// Shows a modal message box; gives IdYes or IdNo. Replaceable for tests.
using MessageBoxHandler = int (*)(const char* text, const char* caption, int flags);
// Hands a URL to the desktop's handler; false if it could not. Replaceable for tests.
using UrlOpener = bool (*)(const char* url);

// The one application object: Application points at it while it exists.
class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    std::string Title;  // the window's title, shown on the task bar
    bool Terminated = false;
    TForm* MainForm = nullptr;

    // Starts SDL video and the font renderer; false (and ErrorText) without a display.
    bool Initialize();
    // Why Initialize or Run failed; "" if neither did.
    const char* ErrorText() const { return error.c_str(); }
    template <class T>
    void CreateForm(T*& reference) {
        reference = new T(this);
        forms.emplace_back(reference);
        if (MainForm == nullptr) MainForm = reference;
    }
    // Shows the main form and runs the message loop until Terminate; returns at
    // once, with ErrorText, if the main form cannot be shown.
    void Run();
    // Handles every pending event and repaints; what the loop does each turn.
    void ProcessMessages();
    void Minimize();
    void Terminate() { Terminated = true; }
    int MessageBox(const char* text, const char* caption, int flags);
    // The icon that task bars and window lists show for every window of the
    // application: width x height straight RGBA pixels, top row first, copied.
    // False, changing nothing, if there are none.
    bool SetIcon(const uint8_t* rgba, int width, int height);
    SDL_Surface* Icon() const { return icon; }  // nullptr until set

private:
    std::vector<std::unique_ptr<TForm>> forms;
    SDL_Surface* icon = nullptr;
    std::string error;
    bool sdlStarted = false;
    bool ttfStarted = false;
};

extern TApplication* Application;

void SetMessageBoxHandler(MessageBoxHandler handler);  // nullptr: the SDL box
void SetUrlOpener(UrlOpener opener);                   // nullptr: the desktop's handler
bool OpenUrl(const char* url);

// The file of the installed font that best matches a family name; "" if none.
std::string FindFontFile(const std::string& family);
