/* A small SANE backend for tests: one flatbed scanner that reports the
 * maker's vendor, so that the suite's device detection can be tried end to
 * end through SANE's dll backend. It scans a colour or gray gradient.
 *
 * The environment chooses what it reports:
 *   QXTEST_SANE_DEVICE  the device part of its name (default "0"), for
 *                       example "libusb:001:004" for a USB-looking device;
 *   QXTEST_SANE_VENDOR  the vendor (default "QX");
 *   QXTEST_SANE_MODEL   the model (default "Brindle 2400");
 *   QXTEST_SANE_ROW_DELAY_US  a pause before each row, in microseconds (default
 *                       none), for a scan that takes a while;
 *   QXTEST_SANE_HOLD_FILE  a path: while a file is there, the scan waits
 *                       before its next row, so that a test holds a scan
 *                       running for as long as it needs. */
#include <sane/sane.h>
#include <sane/saneopts.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Implements the SANE entry points around one static scanner, whose address serves as the handle.
   Init fills in the device from the environment, open resets the options to their defaults, and
   control_option changes them while no scan runs. Start computes and freezes the page's
   parameters, and read then generates the gradient byte by byte from a row and offset kept between
   calls, until the end of the page or a cancel. The scanning flag ties these together: it locks
   the options and parameters and decides whether read delivers anything. */
enum { OPT_COUNT, OPT_MODE, OPT_RESOLUTION, OPT_TL_X, OPT_TL_Y, OPT_BR_X, OPT_BR_Y, OPT_SOURCE, NUM_OPTS };

/* The fields are minimum, maximum and step, where a step of 0 means any value. The two page ranges
   are millimetres in SANE's fixed-point format, the resolutions plain integers. The option
   descriptors point at these objects, so they must outlive an open handle. */
static const SANE_Range area = {0, SANE_FIX(215.0), 0};
static const SANE_Range heightRange = {0, SANE_FIX(297.0), 0};
static const SANE_Range resolutions = {50, 1200, 1};
/* Both lists end in NULL, which is what stops inList(). */
static SANE_String_Const modes[] = {SANE_VALUE_SCAN_MODE_COLOR, SANE_VALUE_SCAN_MODE_GRAY, NULL};
static SANE_String_Const sources[] = {"Flatbed", NULL};

typedef struct {
  SANE_Option_Descriptor d[NUM_OPTS];
  char mode[16];
  SANE_Word resolution;
  SANE_Word tlx, tly, brx, bry;
  char source[16];
  int scanning;
  /* Recomputed on request while idle, left alone while scanning is set, so read() can rely on one
     page size throughout. */
  SANE_Parameters p;
  /* row counts the finished rows; offset is the byte position within the current one. */
  long row, offset; /* the next byte of the page */
} Scanner;

static Scanner scanner;
static int opened;
static char deviceName[256];
static SANE_Device device;
static const SANE_Device *deviceList[2];

/* A variable that is set but empty counts as unset and gives the fallback. */
static const char *env(const char *name, const char *fallback) {
  const char *v = getenv(name);
  return v && *v ? v : fallback;
}

SANE_Status sane_qxtest_init(SANE_Int *version, SANE_Auth_Callback authorize) {
  (void)authorize;
  if (version) *version = SANE_VERSION_CODE(1, 0, 0);
  /* Copies at most 255 bytes; the last byte of the static buffer stays zero and ends a longer
     name. */
  strncpy(deviceName, env("QXTEST_SANE_DEVICE", "0"), sizeof deviceName - 1);
  device.name = deviceName;
  device.vendor = env("QXTEST_SANE_VENDOR", "QX");
  device.model = env("QXTEST_SANE_MODEL", "Brindle 2400");
  device.type = "flatbed scanner";
  deviceList[0] = &device;
  deviceList[1] = NULL;
  return SANE_STATUS_GOOD;
}

void sane_qxtest_exit(void) {}

SANE_Status sane_qxtest_get_devices(const SANE_Device ***list, SANE_Bool localOnly) {
  (void)localOnly;
  *list = deviceList;
  return SANE_STATUS_GOOD;
}

/* Fills a descriptor with settings for a plain, changeable option without a constraint; open()
   then overrides what differs. The name is stored as a pointer, not copied, so it has to be a
   lasting string. */
static void describe(SANE_Option_Descriptor *d, const char *name, SANE_Value_Type type, SANE_Int size) {
  d->name = name;
  d->title = name;
  d->desc = name;
  d->type = type;
  d->unit = SANE_UNIT_NONE;
  d->size = size;
  d->cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
  d->constraint_type = SANE_CONSTRAINT_NONE;
}

SANE_Status sane_qxtest_open(SANE_String_Const name, SANE_Handle *handle) {
  /* A null or empty name asks for the default device, which is the only one here. */
  if (name && *name && strcmp(name, deviceName) != 0) return SANE_STATUS_INVAL;
  if (opened) return SANE_STATUS_DEVICE_BUSY;
  /* Clears whatever an earlier session left behind, including a scan that was still marked as
     running. */
  memset(&scanner, 0, sizeof scanner);
  Scanner *s = &scanner;
  describe(&s->d[OPT_COUNT], "", SANE_TYPE_INT, sizeof(SANE_Word));
  s->d[OPT_COUNT].title = SANE_TITLE_NUM_OPTIONS;
  /* Leaving out the soft-select capability marks the option count as read-only. */
  s->d[OPT_COUNT].cap = SANE_CAP_SOFT_DETECT;
  describe(&s->d[OPT_MODE], SANE_NAME_SCAN_MODE, SANE_TYPE_STRING, sizeof s->mode);
  s->d[OPT_MODE].constraint_type = SANE_CONSTRAINT_STRING_LIST;
  s->d[OPT_MODE].constraint.string_list = modes;
  describe(&s->d[OPT_RESOLUTION], SANE_NAME_SCAN_RESOLUTION, SANE_TYPE_INT, sizeof(SANE_Word));
  s->d[OPT_RESOLUTION].unit = SANE_UNIT_DPI;
  s->d[OPT_RESOLUTION].constraint_type = SANE_CONSTRAINT_RANGE;
  s->d[OPT_RESOLUTION].constraint.range = &resolutions;
  const char *corners[] = {SANE_NAME_SCAN_TL_X, SANE_NAME_SCAN_TL_Y, SANE_NAME_SCAN_BR_X, SANE_NAME_SCAN_BR_Y};
  /* Relies on the enum listing the corners as X, Y, X, Y in the same order as corners[]: i = 1 is
     OPT_TL_Y and gets the height range, i = 2 is OPT_BR_X and gets the width range. */
  for (int i = 0; i < 4; ++i) {
    describe(&s->d[OPT_TL_X + i], corners[i], SANE_TYPE_FIXED, sizeof(SANE_Word));
    s->d[OPT_TL_X + i].unit = SANE_UNIT_MM;
    s->d[OPT_TL_X + i].constraint_type = SANE_CONSTRAINT_RANGE;
    s->d[OPT_TL_X + i].constraint.range = (i % 2) ? &heightRange : &area;
  }
  describe(&s->d[OPT_SOURCE], SANE_NAME_SCAN_SOURCE, SANE_TYPE_STRING, sizeof s->source);
  s->d[OPT_SOURCE].constraint_type = SANE_CONSTRAINT_STRING_LIST;
  s->d[OPT_SOURCE].constraint.string_list = sources;
  strcpy(s->mode, SANE_VALUE_SCAN_MODE_COLOR);
  strcpy(s->source, "Flatbed");
  s->resolution = 75;
  s->brx = area.max;
  s->bry = heightRange.max;
  opened = 1;
  *handle = s;
  return SANE_STATUS_GOOD;
}

void sane_qxtest_close(SANE_Handle handle) {
  (void)handle;
  opened = 0;
}

const SANE_Option_Descriptor *sane_qxtest_get_option_descriptor(SANE_Handle handle, SANE_Int option) {
  Scanner *s = handle;
  return option >= 0 && option < NUM_OPTS ? &s->d[option] : NULL;
}

/* Gives the storage of a numeric option, or NULL for the option count and the two string options,
   which control_option() handles separately. */
static SANE_Word *wordOption(Scanner *s, SANE_Int option) {
  switch (option) {
    case OPT_RESOLUTION: return &s->resolution;
    case OPT_TL_X: return &s->tlx;
    case OPT_TL_Y: return &s->tly;
    case OPT_BR_X: return &s->brx;
    case OPT_BR_Y: return &s->bry;
    default: return NULL;
  }
}

static int inList(SANE_String_Const *list, const char *value) {
  for (; *list; ++list)
    if (strcmp(*list, value) == 0) return 1;
  return 0;
}

SANE_Status sane_qxtest_control_option(SANE_Handle handle, SANE_Int option, SANE_Action action, void *value,
                                       SANE_Int *info) {
  Scanner *s = handle;
  if (info) *info = 0;
  /* During a scan even reading an option is refused. */
  if (option < 0 || option >= NUM_OPTS || s->scanning) return SANE_STATUS_INVAL;
  char *text = option == OPT_MODE ? s->mode : option == OPT_SOURCE ? s->source : NULL;
  SANE_Word *word = wordOption(s, option);
  if (action == SANE_ACTION_GET_VALUE) {
    if (option == OPT_COUNT) *(SANE_Word *)value = NUM_OPTS;
    else if (text) strcpy(value, text);
    else *(SANE_Word *)value = *word;
    return SANE_STATUS_GOOD;
  }
  if (action != SANE_ACTION_SET_VALUE || option == OPT_COUNT) return SANE_STATUS_INVAL;
  if (text) {
    /* Checking against the list first also guarantees that the copy below fits the 16-byte field. */
    if (!inList(option == OPT_MODE ? modes : sources, value)) return SANE_STATUS_INVAL;
    strcpy(text, value);
  } else {
    /* Every option that gets here was given a range constraint in open(). Values outside it are
       clamped: a resolution of 2400 is stored as 1200 and reported as inexact. */
    const SANE_Range *r = s->d[option].constraint.range;
    SANE_Word v = *(SANE_Word *)value;
    *word = v < r->min ? r->min : v > r->max ? r->max : v;
    if (*word != v && info) *info |= SANE_INFO_INEXACT;
  }
  if (info) *info |= SANE_INFO_RELOAD_PARAMS;
  return SANE_STATUS_GOOD;
}

SANE_Status sane_qxtest_get_parameters(SANE_Handle handle, SANE_Parameters *params) {
  Scanner *s = handle;
  if (!s->scanning) {
    int color = strcmp(s->mode, SANE_VALUE_SCAN_MODE_COLOR) == 0;
    double w = SANE_UNFIX(s->brx - s->tlx), h = SANE_UNFIX(s->bry - s->tly);
    s->p.format = color ? SANE_FRAME_RGB : SANE_FRAME_GRAY;
    s->p.last_frame = SANE_TRUE;
    s->p.depth = 8;
    /* Millimetres to pixels, rounded down: the default 215 mm at 75 dpi give 634 pixels, and 297
       mm give 876 lines. Corners that coincide or are swapped give 0, which start() rejects. */
    s->p.pixels_per_line = w > 0 ? (SANE_Int)(w / 25.4 * s->resolution) : 0;
    s->p.lines = h > 0 ? (SANE_Int)(h / 25.4 * s->resolution) : 0;
    s->p.bytes_per_line = s->p.pixels_per_line * (color ? 3 : 1);
  }
  if (params) *params = s->p;
  return SANE_STATUS_GOOD;
}

SANE_Status sane_qxtest_start(SANE_Handle handle) {
  Scanner *s = handle;
  if (s->scanning) return SANE_STATUS_DEVICE_BUSY;
  /* Must run before scanning is set, since the parameters are no longer recomputed after that; the
     caller may never have asked for them itself. */
  sane_qxtest_get_parameters(s, NULL);
  if (s->p.lines <= 0 || s->p.pixels_per_line <= 0) return SANE_STATUS_INVAL;
  s->scanning = 1;
  s->row = s->offset = 0;
  return SANE_STATUS_GOOD;
}

SANE_Status sane_qxtest_read(SANE_Handle handle, SANE_Byte *data, SANE_Int max, SANE_Int *length) {
  Scanner *s = handle;
  *length = 0;
  if (!s->scanning) return SANE_STATUS_CANCELLED;
  /* The end is reported in a call of its own with no data. It also clears scanning, so a further
     read returns cancelled. */
  if (s->row >= s->p.lines) {
    s->scanning = 0;
    return SANE_STATUS_EOF;
  }
  /* The variable is looked up again on every call, and the file is polled every 5 ms. */
  const char *hold = env("QXTEST_SANE_HOLD_FILE", "");
  while (*hold && access(hold, F_OK) == 0 && s->scanning) usleep(5000);
  SANE_Int n = 0;
  int spp = s->p.format == SANE_FRAME_RGB ? 3 : 1;
  long delay = atol(env("QXTEST_SANE_ROW_DELAY_US", "0"));
  if (delay > 0) {
    /* One row at a time, each after the pause. */
    usleep((useconds_t)delay);
    /* Stops the call at the end of the row: with 1902 bytes per line and an offset of 1000, at
       most 902 bytes are returned. A caller with a smaller buffer pauses more than once per row. */
    if (max > s->p.bytes_per_line - s->offset) max = (SANE_Int)(s->p.bytes_per_line - s->offset);
  }
  while (n < max && s->row < s->p.lines) {
    /* In colour, offset 7 is pixel 2, channel 1 (green). Gray has one sample per pixel, so its
       channel is always 0 and it shows the ramp across. The ramps divide by the size less one to
       reach 255 at the far edge, with 1 used for a size of one to avoid dividing by zero. */
    long pixel = s->offset / spp;
    int channel = (int)(s->offset % spp);
    /* A gradient: red across, green down, blue constant. */
    int value = channel == 0 ? (int)(pixel * 255 / (s->p.pixels_per_line > 1 ? s->p.pixels_per_line - 1 : 1))
                : channel == 1 ? (int)(s->row * 255 / (s->p.lines > 1 ? s->p.lines - 1 : 1))
                               : 128;
    data[n++] = (SANE_Byte)value;
    if (++s->offset == s->p.bytes_per_line) {
      s->offset = 0;
      ++s->row;
    }
  }
  *length = n;
  return SANE_STATUS_GOOD;
}

void sane_qxtest_cancel(SANE_Handle handle) {
  Scanner *s = handle;
  /* The next read returns cancelled; the options keep their values and start() rewinds the page. */
  s->scanning = 0;
}

SANE_Status sane_qxtest_set_io_mode(SANE_Handle handle, SANE_Bool nonBlocking) {
  (void)handle;
  /* Reads sleep and wait in place, so only blocking mode is offered. */
  return nonBlocking ? SANE_STATUS_UNSUPPORTED : SANE_STATUS_GOOD;
}

SANE_Status sane_qxtest_get_select_fd(SANE_Handle handle, SANE_Int *fd) {
  (void)handle;
  (void)fd;
  return SANE_STATUS_UNSUPPORTED;
}
