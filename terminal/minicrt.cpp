// The local console writer: two channels onto the local screen, the window, the keyboard.
#include "terminal/minicrt.h"

#include "pc/console/ansicon.h"
#include "pc/dos/dosenv.h"
#include "pc/dos/dosfile.h"
#include "pc/console/keyboard.h"
#include "pc/console/video.h"

uint8_t SCROLL_LINE = 23;
uint8_t WINDOW_Y1 = 1;
uint8_t WINDOW_Y2 = 25;
uint8_t TEXTATTR = 7;
uint8_t KEY_PENDING = 0;
bool DIRECTVIDEO = true;
TEXTFILE STDOUT;

namespace {

constexpr uint8_t EGA_INACTIVE = 0x08;   // bit 3 of 40:87h: the EGA is not the active display

// STDOUT is DOS standard output; each write statement goes out at once, as to a device.
void open_stdout() {
  Assign(STDOUT, "");
  STDOUT.HANDLE = 1;
  STDOUT.MODE = FM_OUTPUT;
  STDOUT.BUFPOS = STDOUT.BUFEND = 0;
  STDOUT.OPENFUNC = TEXT_STD_OPEN;
  STDOUT.INOUTFUNC = TEXT_STD_INOUT;
  STDOUT.FLUSHFUNC = TEXT_STD_INOUT;
  STDOUT.CLOSEFUNC = TEXT_STD_CLOSE;
}

void bind_output() {
  OUTPUT.BUFPOS = OUTPUT.BUFEND = 0;
  OUTPUT.OPENFUNC = CONOPEN;
  OUTPUT.INOUTFUNC = CONOUTPUT;
  OUTPUT.FLUSHFUNC = CONFLUSH;
  // Closing OUTPUT must not close DOS handle 1, which STDOUT still writes to.
  OUTPUT.CLOSEFUNC = CONFLUSH;
}

}  // namespace

void INIT_MINICRT() {
  SCROLL_LINE = 23;
  WINDOW_Y1 = 1;
  WINDOW_Y2 = 25;
  TEXTATTR = 7;
  KEY_PENDING = 0;
  DIRECTVIDEO = true;

  if (!GetEnv("OVCRT").empty()) DIRECTVIDEO = false;
  if (DIRECTVIDEO && (bios_data_ega_info() & EGA_INACTIVE) == 0) {
    uint8_t dl = uint8_t(SCROLL_LINE + 1);
    bios_video_font_info(0, &dl);       // a BIOS without the service leaves DL as preset
    SCROLL_LINE = uint8_t(dl - 1);
  }
  FULLSCREEN();
  bind_output();
  open_stdout();
}

void STDWRITE(const void* buffer, int count) {
  if (count <= 0) return;
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  if (DIRECTVIDEO) {
    dos_console_write(p, size_t(count));   // int 29h per character, in runs
  } else {
    dos_write(1, p, uint16_t(count));
  }
}

char READKEY() {
  if (KEY_PENDING != 0) {
    char c = char(KEY_PENDING);
    KEY_PENDING = 0;
    return c;
  }
  uint16_t ax = bios_keyboard_read();
  uint8_t ch = uint8_t(ax & 0xFF);
  if (ch == 0) KEY_PENDING = uint8_t(ax >> 8);
  return char(ch);
}

bool KEYPRESSED() { return KEY_PENDING != 0 || bios_keyboard_peek(nullptr); }

void FULLSCREEN() {
  WINDOW_Y1 = 1;
  WINDOW_Y2 = uint8_t(SCROLL_LINE + 2);
}

void SETSCROLLPOINT(uint8_t y) {
  WINDOW_Y1 = 1;
  WINDOW_Y2 = y;
}

void GOTOXY(uint8_t x, uint8_t y) { bios_video_set_cursor(0, uint8_t(y - 1), uint8_t(x - 1)); }

uint8_t WHEREX() {
  uint8_t r, c;
  bios_video_get_cursor(0, &r, &c);
  return uint8_t(c + 1);
}

uint8_t WHEREY() {
  uint8_t r, c;
  bios_video_get_cursor(0, &r, &c);
  return uint8_t(r + 1);
}

void CLRSCR() {
  bios_video_scroll_up(0, TEXTATTR, 0, 0, uint8_t(WINDOW_Y2 - 1), 79);
  GOTOXY(1, 1);
}

void CLREOL() {
  uint8_t r, c;
  bios_video_get_cursor(0, &r, &c);
  bios_video_write_char_attr(0, ' ', TEXTATTR, uint16_t(80 - c));
}

void NORMALVIDEO() { TEXTATTR = 0x0F; }
void REVERSEVIDEO() { TEXTATTR = 0x70; }
void BLINKVIDEO() { TEXTATTR = 0xF0; }

void SCROLLUP() {
  bios_video_scroll_up(1, TEXTATTR, uint8_t(WINDOW_Y1 - 1), 0, uint8_t(WINDOW_Y2 - 1), 79);
}

int CONFLUSH(TEXTFILE& f) {
  if (f.BUFPOS == 0) return 0;
  int r = WHEREY(), c = WHEREX();
  for (int i = 0; i < f.BUFPOS; ++i) {
    uint8_t ch = uint8_t(f.BUFPTR[i]);
    switch (ch) {
      case 7:
        Write(STDOUT, char(7));          // DOS sounds the bell
        break;
      case 8:
        if (c > 1) --c;
        break;
      case 9:
        c = (c + 8) & 0xF8;
        if (c > 80) c = 80;              // a tab from column 80 stays on the screen
        break;
      case 10:
        if (r == WINDOW_Y2) SCROLLUP();
        else ++r;
        break;
      case 13:
        c = 1;
        break;
      default:
        bios_video_write_char_attr(0, ch, TEXTATTR, 1);
        if (c == 80) {
          c = 1;
          if (r >= WINDOW_Y2) SCROLLUP();
          else ++r;
        } else {
          ++c;
        }
    }
    GOTOXY(uint8_t(c), uint8_t(r));
  }
  f.BUFPOS = 0;
  return 0;
}

int CONOUTPUT(TEXTFILE& f) { return CONFLUSH(f); }

int CONOPEN(TEXTFILE& f) {
  f.INOUTFUNC = CONOUTPUT;
  f.FLUSHFUNC = CONFLUSH;
  f.CLOSEFUNC = CONFLUSH;
  f.BUFPOS = f.BUFEND = 0;
  return 0;
}
