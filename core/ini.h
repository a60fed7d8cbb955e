/*
 * The INI layer of the configuration store.
 *
 * One in-memory copy of one file (gBuffer / gBuflen), loaded by iniFileLoad and replaced by
 * loading the file again after every successful write. Every load, lookup and update holds
 * the store-wide mutex for the whole operation, so any thread may call these.
 *
 * Grammar (GetLine): lines end at CR, LF, a zero byte or the buffer end; '#' or ';' outside
 * quotes starts a comment; content is the line up to the comment less surrounding blanks, at
 * most 63 characters. Line classes: INI_LINE_OTHER (no '=' or too long), INI_LINE_EMPTY,
 * INI_LINE_SECTION ("[name]"), INI_LINE_KEY ("key = value"). Section and key names compare
 * ignoring ASCII case; only the first section of a name is searched; a null section searches
 * the key lines before the first header.
 *
 * Updates rewrite the whole file atomically (temporary file, fsync, rename): a failed write
 * leaves the old file and the old in-memory copy.
 */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Line classes returned by GetLine. */
enum {
    INI_LINE_OTHER = 1,   /* no '=' or content longer than 63 characters: ignored */
    INI_LINE_EMPTY = 2,   /* empty or comment only */
    INI_LINE_SECTION = 3, /* "[name]" */
    INI_LINE_KEY = 4,     /* "key=value" */
};
/* Longest line content the scanner keeps (plus the terminator). */
#define INI_LINE_MAX 63

/* Frees the old copy and loads the file. Prints " no_ini_file " and returns 0 when it cannot
 * be opened; prints " ini_file_len: %d\n" and returns 1 on success. */
int iniFileLoad(const char *path);
/* Releases the copy (length 0). Returns 1. */
int iniFileFree(void);

/* Lookup: 1 when the key was found with a non-empty value (at most size-1 characters copied
 * into out, a null out just returns 1); otherwise 0 and out receives the fallback (or ""). */
int iniGetValue(const char *section, const char *key, char *out, int size, const char *fallback);
/* As iniGetValue; a found value enclosed in one matching pair of ' or " loses that pair. */
int iniGetString(const char *section, const char *key, char *out, int size, const char *fallback);
/* The value parsed by strtol base 0, or the fallback when not found. */
int iniGetInt(const char *section, const char *key, int fallback);
/* Update: replaces the key's value (keeping a trailing comment), deletes it for a null value,
 * inserts it after the section's last line, or appends the section. 1 when rewritten. An
 * update that would not read back as written is refused (0, file unchanged): a line end, a
 * line or a new section header longer than the scanner reads, a value that a comment
 * character or an edge blank would cut (write such values through iniQuoteValue). */
int iniSetString(const char *section, const char *key, const char *value);
/* Several updates of one section in one atomic rewrite: keys[i] = values[i] for i < count,
 * each by the rules of iniSetString. 1 when all were stored; 0 and nothing changed when any
 * one is refused. */
int iniSetStrings(const char *section, const char *const *keys, const char *const *values, int count);
/* The form of `value` that iniGetString reads back whole: unchanged, or enclosed in double
 * (else single) quotes when it holds '#', ';', a quote character or edge blanks. 1 when it
 * fits into out (size bytes); 0 when it does not or when it holds both quote characters. */
int iniQuoteValue(const char *value, char *out, int size);
/* Formats "0%o" (base 8), "0x%x" (base 16) or "%d" and calls iniSetString. */
int iniSetInt(const char *section, const char *key, int number, int base);

/* Line scanner over buf[0..len). content receives at most 63 characters plus terminator (a
 * buffer of INI_LINE_MAX + 1). Positions are offsets from buf: content_end (comment start
 * less the blanks before it, or the line end), line_end (the terminator or len), next (start
 * of the next line). Returns the line class. */
int GetLine(const char *buf, int len, char *content, int *content_end, int *line_end, int *next);

/* ASCII case-insensitive comparison: difference of the first differing folded bytes. */
int StriCmp(const char *a, const char *b);
/* Removes leading and trailing whitespace in place; returns s. */
char *StrStrip(char *s);

#ifdef __cplusplus
}
#endif
