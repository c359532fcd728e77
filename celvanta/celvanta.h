/* libcelvanta: phone access for the sound-table tuner.
 *
 * The library finds the phone by itself, on the device named by the environment variable
 * P2K_DEVICE ("usb", the default, or "virtual:DIR"), read when P2K_Init starts it.
 *
 * Threads: any thread may call; calls are served one at a time. The phone has one open file for
 * the whole process: the thread whose File_Create opened it owns it until its File_Close (or
 * until the phone goes away). While it is open, File_Create, File_Read, File_Write and File_Close
 * of any other thread fail with -5 and change nothing, so that two threads never mix their
 * files; the owner's own File_Create closes its previous file first.
 *
 * Results: 0 (or a count) on success, a negative value on failure:
 *   -1  the phone refused or did not answer
 *   -2  invalid arguments (null pointer, negative or inconsistent sizes, nothing to work on)
 *   -3  no phone ready (see P2K_GetStatus)
 *   -4  the device named by P2K_DEVICE cannot be used (P2K_Init only; the reason goes to stderr)
 *
 * Length rule: Seem_Read delivers length + 1 bytes (buffer indices 0 .. length), File_Write
 * stores count + 1 bytes (indices 0 .. count; count -1 stores nothing). File_Read reads exactly
 * count bytes. lastIndex is the index of the buffer's last byte: the buffer holds lastIndex + 1.
 */
#ifndef CELVANTA_CELVANTA_H
#define CELVANTA_CELVANTA_H

#ifdef __cplusplus
extern "C" {
#endif

/* Called from the library's own thread each time a phone has become ready. */
typedef void (*P2kConnectedCallback)(void);

/* Starts watching for a phone (once; later calls only replace the callback, or retry a start
 * that failed). Returns at once, without waiting for a phone. */
int P2K_Init(P2kConnectedCallback onConnected);
int P2K_GetStatus(void);          /* 0 no phone, 1 ready, 2 attached but not ready for file reads */
int P2K_Restart(void);
/* length + 1 bytes of the seem record from the byte offset into buffer[0 .. length]. On failure
 * the buffer is left as it was. */
int Seem_Read(int seem, int record, int offset, int length, unsigned char *buffer);
/* Opens a phone file for the following reads or writes (mode 4: create or overwrite). */
int File_Create(const char *path, int mode);
int File_Read(unsigned char *buffer, int lastIndex, int count);
int File_Write(unsigned char *buffer, int lastIndex, int count);
int File_Close(void);
int File_Delete(const char *path);
/* The number of phone files matching a pattern of a slash, the folder, a slash and the mask;
 * files in sub-folders match too (folder a with mask *.db finds /a/mobile/system/audio_cfg.db).
 * The files are kept for File_List. */
int File_CountEx(const char *pattern);
/* Fills records of 512 bytes for the files of the last File_CountEx: bytes 0-3 the size
 * (little-endian), bytes 4-5 the attribute word (little-endian), byte 6 the owner, byte 7 zero,
 * bytes 8-511 the full path ending in a zero byte. Records beyond the files found are zeroed.
 * Returns the number of records filled, -1 on failure. */
int File_List(unsigned char *records, int count);   /* count records of 512 bytes */

#ifdef __cplusplus
}
#endif

#endif /* CELVANTA_CELVANTA_H */
