// The form, its controls and the shape component: window creation with the
// skin's outline, painting the face, hot-spot clicks and dragging by the face.
#include <SDL.h>
#include <SDL_shape.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>

#include "ui.h"

namespace {

// How far around a hot spot the pressed picture is copied: the pictured keys may
// stand a few pixels proud of their click areas.
constexpr int PressedMargin = 3;

// Splits a caption at "\r", "\n", "\r\n" and "\n\r".
std::vector<std::string> CaptionLines(const std::string& caption) {
    // Starts with one empty line, so an empty caption gives one empty line and a trailing break
    // gives an empty last line; for example "a\r\nb\n\nc" gives "a", "b", "" and "c".
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < caption.size(); ++i) {
        char c = caption[i];
        if (c != '\r' && c != '\n') {
            lines.back() += c;
            continue;
        }
        // A break and its opposite partner count as one break, so "\r\n" and "\n\r" each start a
        // single new line, while "\n\n" starts two.
        char pair = c == '\r' ? '\n' : '\r';
        if (i + 1 < caption.size() && caption[i + 1] == pair) ++i;
        lines.emplace_back();
    }
    return lines;
}

// A key press as the character a handler expects, or 0 for keys it never sees.
char KeyChar(const SDL_Keysym& key) {
    // Chords with Ctrl, Alt or Super never reach OnKeyPress; Shift alone is kept.
    if (key.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) return 0;
    SDL_Keycode code = key.sym;
    // The keypad digit keycodes are consecutive, so keypad 5 gives '1' + 4 = '5'; keypad 0 comes
    // separately below.
    if (code >= SDLK_KP_1 && code <= SDLK_KP_9) return static_cast<char>('1' + (code - SDLK_KP_1));
    if (code == SDLK_KP_0) return '0';
    if (code == SDLK_RETURN || code == SDLK_KP_ENTER) return '\r';
    if (code == SDLK_ESCAPE) return 27;
    // Printable keycodes equal their ASCII character; arrow and function keys lie above 127 and
    // give 0.
    if (code < 32 || code >= 127) return 0;
    char c = static_cast<char>(code);
    // Shift only upper-cases letters: Shift+a gives 'A', while Shift+1 stays '1'.
    if ((key.mod & KMOD_SHIFT) && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return c;
}

SDL_Surface* LoadPicture(const uint8_t* bmp, size_t size) {
    // SDL_RWFromConstMem takes an int size, hence the upper bound.
    if (bmp == nullptr || size == 0 || size > 0x7fffffff) return nullptr;
    // The 1 makes SDL_LoadBMP_RW close the memory stream itself, on success or failure.
    SDL_Surface* loaded = SDL_LoadBMP_RW(SDL_RWFromConstMem(bmp, static_cast<int>(size)), 1);
    if (loaded == nullptr) return nullptr;
    SDL_Surface* converted = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB888, 0);
    SDL_FreeSurface(loaded);
    return converted;
}

uint32_t PixelAt(const SDL_Surface* surface, int x, int y) {
    // Rows are found through pitch, since a row may be longer than width * 4 bytes.
    const auto* row = static_cast<const uint8_t*>(surface->pixels) + static_cast<size_t>(y) * surface->pitch;
    // The unused top byte is masked off so that colours compare as plain 0xRRGGBB.
    return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
}

}  // namespace

TControl::TControl(TForm* owner) : TComponent(owner) {
    // The form takes ownership here; the order of creation is also the z order, with later
    // controls on top.
    owner->components.emplace_back(this);
    owner->controls.push_back(this);
}

void TImage::Click() {
    // Sets the keyboard flash that ShowsPressed reads; the form repaints it away once it ends.
    flashUntilMs = SDL_GetTicks() + FlashMs;
    // The constructor only accepts a TForm, so Owner is always one.
    static_cast<TForm*>(Owner)->Invalidate();
    if (OnClick) OnClick(this);
}

TTimer::TTimer(TForm* owner) : TComponent(owner) { owner->components.emplace_back(this); }

TLMDFormShape::TLMDFormShape(TForm* owner) : TComponent(owner) {
    owner->components.emplace_back(this);
}

TLMDFormShape::~TLMDFormShape() {
    SDL_FreeSurface(skin);
    SDL_FreeSurface(pressed);
}

bool TLMDFormShape::LoadSkin(const uint8_t* bmp, size_t size) {
    // On failure the previous skin and region stay as they were.
    SDL_Surface* picture = LoadPicture(bmp, size);
    if (picture == nullptr) return false;
    SDL_FreeSurface(skin);
    skin = picture;
    region.assign(static_cast<size_t>(skin->w) * skin->h, 0);
    // The top-left pixel's colour marks outside: any pixel of exactly that colour, even one inside
    // the picture, is left out of the region.
    uint32_t background = PixelAt(skin, 0, 0);
    for (int y = 0; y < skin->h; ++y)
        for (int x = 0; x < skin->w; ++x)
            region[static_cast<size_t>(y) * skin->w + x] = PixelAt(skin, x, y) != background;
    return true;
}

bool TLMDFormShape::LoadPressedSkin(const uint8_t* bmp, size_t size) {
    SDL_Surface* picture = LoadPicture(bmp, size);
    if (picture == nullptr) return false;
    SDL_FreeSurface(pressed);
    pressed = picture;
    return true;
}

int TLMDFormShape::SkinWidth() const { return skin ? skin->w : 0; }
int TLMDFormShape::SkinHeight() const { return skin ? skin->h : 0; }

bool TLMDFormShape::InRegion(int x, int y) const {
    if (skin == nullptr || x < 0 || y < 0 || x >= skin->w || y >= skin->h) return false;
    return region[static_cast<size_t>(y) * skin->w + x] != 0;
}

uint32_t TLMDFormShape::SkinPixel(int x, int y, bool fromPressed) const {
    // Without a pressed picture the normal skin answers; outside the picture the answer is 0.
    const SDL_Surface* picture = fromPressed && pressed ? pressed : skin;
    if (picture == nullptr || x < 0 || y < 0 || x >= picture->w || y >= picture->h) return 0;
    return PixelAt(picture, x, y);
}

TForm::TForm(TComponent* owner) : TComponent(owner) {}

TForm::~TForm() {
    // Closing a font after TTF_Quit is not allowed, so the font is only closed while the renderer
    // is still running; the components are destroyed after this body, with the window already
    // gone.
    if (font != nullptr && TTF_WasInit()) TTF_CloseFont(font);
    if (window != nullptr) SDL_DestroyWindow(window);
}

TLMDFormShape* TForm::Shape() const {
    // The first shape component in creation order decides the form's shape.
    for (const auto& component : components)
        if (auto* shape = dynamic_cast<TLMDFormShape*>(component.get())) return shape;
    return nullptr;
}

uint32_t TForm::WindowId() const { return window ? SDL_GetWindowID(window) : 0; }

bool TForm::Show() {
    // A window already made is only shown again; its size, shape and position are left alone.
    if (window != nullptr) {
        SDL_ShowWindow(window);
        return true;
    }
    TLMDFormShape* shape = Shape();
    bool shaped = shape != nullptr && shape->skin != nullptr;
    // A skin sets the window's size and ClientWidth/ClientHeight are ignored.
    int width = shaped ? shape->SkinWidth() : ClientWidth;
    int height = shaped ? shape->SkinHeight() : ClientHeight;
    std::string title = Application && !Application->Title.empty() ? Application->Title : Caption;
    // The window starts hidden so it is shaped and positioned before anyone sees it.
    Uint32 flags = SDL_WINDOW_HIDDEN | (BorderStyle == bsNone ? SDL_WINDOW_BORDERLESS : 0);
    if (shaped) {
        window = SDL_CreateShapedWindow(title.c_str(), 0, 0, width, height, flags);
        if (window != nullptr) {
            // The shape surface must be exactly the window's size.
            SDL_Surface* mask = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
            if (mask != nullptr) {
                for (int y = 0; y < height; ++y) {
                    auto* row = reinterpret_cast<uint8_t*>(mask->pixels) + static_cast<size_t>(y) * mask->pitch;
                    for (int x = 0; x < width; ++x) {
                        uint8_t on = shape->InRegion(x, y) ? 255 : 0;
                        // Inside pixels become opaque white and outside ones fully transparent;
                        // the cutoff of 128 then keeps exactly the region.
                        row[x * 4 + 0] = row[x * 4 + 1] = row[x * 4 + 2] = row[x * 4 + 3] = on;
                    }
                }
                SDL_WindowShapeMode mode{};
                mode.mode = ShapeModeBinarizeAlpha;
                mode.parameters.binarizationCutoff = 128;
                SDL_SetWindowShape(window, mask, &mode);
                SDL_FreeSurface(mask);
            }
        }
    }
    // Drivers without shaped windows (the headless one among them) get a plain
    // borderless window with the same face.
    if (window == nullptr)
        window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                  flags);
    if (window == nullptr) return false;
    if (Application != nullptr && Application->Icon() != nullptr) SDL_SetWindowIcon(window, Application->Icon());
    // Position after shaping: the first shape moves the window to where it was created.
    if (Position == poScreenCenter) {
        SDL_Rect bounds;
        // For example a 1920-wide display and a 400-wide window give x = (1920 - 400) / 2 = 760.
        if (SDL_GetDisplayBounds(0, &bounds) == 0)
            SDL_SetWindowPosition(window, bounds.x + (bounds.w - width) / 2, bounds.y + (bounds.h - height) / 2);
    }
    SDL_ShowWindow(window);
    SDL_RaiseWindow(window);
    dirty = true;
    Update();
    return true;
}

void TForm::Close() {
    // Without an OnClose handler the form hides; any answer but caNone or caMinimize, caFree
    // included, also hides it.
    TCloseAction action = caHide;
    if (OnClose) OnClose(this, action);
    if (action == caNone) return;
    if (action == caMinimize) {
        if (window) SDL_MinimizeWindow(window);
        return;
    }
    if (window) SDL_HideWindow(window);
    if (Application && Application->MainForm == this) Application->Terminate();
}

TControl* TForm::ControlAt(int x, int y) const {
    // Searches from the top of the z order; labels and shapes count too, so they block dragging
    // even though they take no clicks.
    for (auto it = controls.rbegin(); it != controls.rend(); ++it)
        if ((*it)->Contains(x, y)) return *it;
    return nullptr;
}

bool TForm::IsDragPoint(int x, int y) const {
    TLMDFormShape* shape = Shape();
    return shape != nullptr && shape->FormDragable && shape->InRegion(x, y) && ControlAt(x, y) == nullptr;
}

uint32_t TForm::RunTimers() {
    // wait keeps the smallest time left over all enabled timers, at least 1, so 0 only ever means
    // no timer is running.
    uint32_t now = SDL_GetTicks(), wait = 0;
    // Indexing instead of iterators keeps the loop valid if an OnTimer handler adds components to
    // the form.
    for (size_t i = 0; i < components.size(); ++i) {
        auto* timer = dynamic_cast<TTimer*>(components[i].get());
        if (timer == nullptr || !timer->Enabled || timer->Interval == 0) continue;
        // A timer's first interval counts from the first pass that sees it enabled.
        if (timer->dueMs == 0) timer->dueMs = now + timer->Interval;
        // The signed difference keeps the comparison right when SDL ticks wrap past 2^32.
        if (static_cast<int32_t>(now - timer->dueMs) >= 0) {
            // The next due time counts from now, so missed intervals are not run again; for
            // example Interval 1000 and a run at 6300 next fires at 7300.
            timer->dueMs = now + timer->Interval;
            if (timer->OnTimer) timer->OnTimer(timer);
        }
        const uint32_t left = timer->dueMs - now;
        wait = wait == 0 ? std::max<uint32_t>(left, 1) : std::min(wait, std::max<uint32_t>(left, 1));
    }
    return wait;
}

void TForm::BringToFront() {
    if (window == nullptr) return;
    SDL_ShowWindow(window);
    // Restoring brings back a minimised window; raising then puts it on top.
    SDL_RestoreWindow(window);
    SDL_RaiseWindow(window);
}

uint32_t TForm::NextFlashEnd() const {
    uint32_t now = SDL_GetTicks(), next = 0;
    for (TControl* control : controls)
        if (auto* image = dynamic_cast<TImage*>(control))
            if (image->flashUntilMs > now && (next == 0 || image->flashUntilMs < next)) next = image->flashUntilMs;
    return next;
}

void TForm::CancelPress() {
    if (pressedImage != nullptr) pressedImage->held = false;
    pressedImage = nullptr;
    // The mouse capture taken for a drag is released with the drag.
    if (dragging) SDL_CaptureMouse(SDL_FALSE);
    dragging = false;
    Invalidate();
}

void TForm::HandleEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_MOUSEBUTTONDOWN: {
        if (event.button.button != SDL_BUTTON_LEFT) break;
        int x = event.button.x, y = event.button.y;
        // Only click areas take a press; labels and shapes neither press nor drag.
        if (auto* image = dynamic_cast<TImage*>(ControlAt(x, y))) {
            pressedImage = image;
            image->held = true;
            Invalidate();
        } else if (window != nullptr && IsDragPoint(x, y)) {
            // Moving the window ourselves from the press offset: the system's own
            // drag needs a window manager and would swallow the press.
            dragging = true;
            // Global coordinates are used because the window moves under the pointer, which shifts
            // the window-relative event coordinates.
            SDL_GetGlobalMouseState(&dragStartMouseX, &dragStartMouseY);
            SDL_GetWindowPosition(window, &dragStartWindowX, &dragStartWindowY);
            // Capturing keeps motion events coming when the pointer leaves the window during a
            // fast drag.
            SDL_CaptureMouse(SDL_TRUE);
        }
        break;
    }
    case SDL_MOUSEMOTION:
        if (dragging) {
            int mouseX, mouseY;
            SDL_GetGlobalMouseState(&mouseX, &mouseY);
            SDL_SetWindowPosition(window, dragStartWindowX + mouseX - dragStartMouseX,
                                  dragStartWindowY + mouseY - dragStartMouseY);
        } else if (pressedImage != nullptr) {
            // The pressed look follows the pointer: it goes off when the pointer leaves the area
            // and comes back when it returns.
            bool over = pressedImage->Contains(event.motion.x, event.motion.y);
            if (over != pressedImage->held) {
                pressedImage->held = over;
                Invalidate();
            }
        }
        break;
    case SDL_MOUSEBUTTONUP: {
        if (event.button.button != SDL_BUTTON_LEFT) break;
        if (dragging) {
            dragging = false;
            SDL_CaptureMouse(SDL_FALSE);
        }
        TImage* image = pressedImage;
        if (image == nullptr) break;
        // The press state is cleared before OnClick runs, so a handler that opens a modal box
        // finds no press in progress.
        pressedImage = nullptr;
        image->held = false;
        Invalidate();
        // A click is a press and a release on the same control.
        if (image->Contains(event.button.x, event.button.y) && image->OnClick) image->OnClick(image);
        break;
    }
    case SDL_KEYDOWN: {
        const SDL_Keysym& keysym = event.key.keysym;
        // Seeking keys repeat while held; the others act once a press.
        if (OnKeyDown && (keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) == 0 &&
            (keysym.sym == SDLK_LEFT || keysym.sym == SDLK_RIGHT)) {
            uint16_t key = keysym.sym == SDLK_LEFT ? VK_LEFT : VK_RIGHT;
            OnKeyDown(this, key);
            break;
        }
        if (event.key.repeat) break;
        char key = KeyChar(keysym);
        if (key != 0 && OnKeyPress) OnKeyPress(this, key);
        break;
    }
    case SDL_DROPBEGIN:
        dropping = true;
        // A new drop starts with an empty list, whatever an unfinished earlier drop left.
        dropped.clear();
        break;
    case SDL_DROPFILE:
        if (event.drop.file == nullptr) break;
        dropped.emplace_back(event.drop.file);
        // A file outside a begin and an end is a drop of its own.
        if (!dropping) DeliverDrop();
        break;
    case SDL_DROPCOMPLETE:
        dropping = false;
        DeliverDrop();
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) Close();
        else if (event.window.event == SDL_WINDOWEVENT_EXPOSED) Invalidate();
        break;
    default:
        break;
    }
}

void TForm::DeliverDrop() {
    std::vector<std::string> files;
    // Swapping empties the list before the handlers run; a begin and end with no files, for
    // example dropped text, delivers nothing.
    files.swap(dropped);
    if (files.empty()) return;
    if (OnDropFiles) {
        OnDropFiles(this, files);
    } else if (OnDropFile) {
        // Without OnDropFiles each file is handed over on its own, in the desktop's order.
        for (const std::string& file : files) OnDropFile(this, file);
    }
}

_TTF_Font* TForm::FormFont() {
    // Font loading is tried once; later calls return the cached result, even when it is null.
    // Before TTF is started nothing is marked, so a later call tries again.
    if (fontTried || !TTF_WasInit()) return font;
    fontTried = true;
    std::string file = FindFontFile(Font.Name);
    if (file.empty()) return nullptr;
    // A negative height is the character height in pixels at 96 dpi.
    int points = Font.Height < 0 ? static_cast<int>(std::lround(-Font.Height * 72.0 / 96.0)) : Font.Height;
    font = TTF_OpenFontDPI(file.c_str(), std::max(points, 1), 96, 96);
    return font;
}

void TForm::PaintLabel(SDL_Surface* target, TLabel& label) {
    // The caption counts as painted even without a font, so Update does not keep repainting a
    // label it cannot draw.
    label.painted = label.Caption;
    TTF_Font* textFont = FormFont();
    if (textFont == nullptr) return;
    SDL_Color color{static_cast<Uint8>(Font.Color >> 16), static_cast<Uint8>(Font.Color >> 8),
                    static_cast<Uint8>(Font.Color), 255};
    int y = label.Top;
    for (const std::string& line : CaptionLines(label.Caption)) {
        if (!line.empty()) {
            if (SDL_Surface* text = TTF_RenderUTF8_Blended(textFont, line.c_str(), color)) {
                SDL_Rect at{label.Left, y, text->w, text->h};
                SDL_BlitSurface(text, nullptr, target, &at);
                SDL_FreeSurface(text);
            }
        }
        // Empty lines still move the next line down by one line height.
        y += TTF_FontLineSkip(textFont);
    }
}

void TForm::Paint() {
    if (window == nullptr) return;
    SDL_Surface* target = SDL_GetWindowSurface(window);
    if (target == nullptr) return;
    TLMDFormShape* shape = Shape();
    if (shape != nullptr && shape->skin != nullptr) {
        // The skin is drawn at (0, 0) in its own size, which matches the window made by Show.
        SDL_BlitSurface(shape->skin, nullptr, target, nullptr);
    } else {
        SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0xF0, 0xF0, 0xF0));
    }
    uint32_t now = SDL_GetTicks();
    bool flashing = false;
    for (TControl* control : controls) {
        auto* image = dynamic_cast<TImage*>(control);
        if (image == nullptr || !image->Visible || !image->ShowsPressed(now)) continue;
        // Only keyboard flashes are counted here; a held press ends with the mouse release, which
        // repaints by itself.
        flashing = flashing || image->flashUntilMs > now;
        if (shape == nullptr || shape->pressed == nullptr) continue;
        // The skins and the face line up pixel for pixel, so the same rectangle serves as source
        // and target; for example an area at (10, 20) sized 30 x 15 copies (7, 17) sized 36 x 21.
        SDL_Rect area{image->Left - PressedMargin, image->Top - PressedMargin, image->Width + 2 * PressedMargin,
                      image->Height + 2 * PressedMargin};
        // SDL_BlitSurface writes the clipped result back into the target rectangle, so it gets a
        // copy.
        SDL_Rect copy = area;
        SDL_BlitSurface(shape->pressed, &area, target, &copy);
    }
    for (TControl* control : controls) {
        auto* box = dynamic_cast<TShape*>(control);
        if (box == nullptr) continue;
        // The snapshot is taken even for hidden boxes, so that hiding one is noticed once and not
        // on every Update.
        box->painted = box->Now();
        if (!box->Visible || box->Width <= 0 || box->Height <= 0) continue;
        SDL_Rect area{box->Left, box->Top, box->Width, box->Height};
        SDL_FillRect(target, &area,
                     SDL_MapRGB(target->format, static_cast<Uint8>(box->Color >> 16),
                                static_cast<Uint8>(box->Color >> 8), static_cast<Uint8>(box->Color)));
    }
    // Labels go last so their text stays above the pressed patches and the boxes.
    for (TControl* control : controls)
        if (auto* label = dynamic_cast<TLabel*>(control); label != nullptr && label->Visible)
            PaintLabel(target, *label);
    SDL_UpdateWindowSurface(window);
    // Only the keyboard flashes drawn in this pass are remembered, so Update knows to repaint once
    // they end.
    flashShown = flashing;
    dirty = false;
}

void TForm::Update() {
    // A label whose caption differs from the one painted, or a box whose look has changed, marks
    // the face for painting.
    for (TControl* control : controls)
        if (auto* label = dynamic_cast<TLabel*>(control); label != nullptr && label->Caption != label->painted)
            dirty = true;
        else if (auto* shape = dynamic_cast<TShape*>(control); shape != nullptr && !(shape->Now() == shape->painted))
            dirty = true;
    // A keyboard flash that has run out must be painted away too.
    if (dirty || (flashShown && NextFlashEnd() == 0)) Paint();
}
