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
 * Results: 0 (or a count) on success, a negative value on failure. Every function returns only
 * these codes:
 *   -1  the phone refused the request
 *   -2  invalid arguments (null pointer, negative or inconsistent sizes, nothing to work on, such
 *       as File_Read or File_Close without an open file)
 *   -3  no phone ready (see P2K_GetStatus): none attached, it went away, or it is restarting
 *   -4  the device named by P2K_DEVICE cannot be used (P2K_Init only; the reason goes to stderr)
 *   -5  another thread has the phone file open (File_Create, File_Read, File_Write, File_Close)
 *   -6  the phone did not answer in time
 *   -7  the phone's answer was malformed or shorter than asked for; File_Read also gives it for
 *       a read past the end of the file (the file holds fewer bytes than count)
 *   -8  the phone is full (File_Write)
 *   -9  the phone has no such file
 *   -10 the USB device or its driver failed
 * File_List returns -1 for every failure (no listing to fill from, or invalid arguments).
 *
 * Before P2K_Init (and while P2K_Init fails) every function may be called: arguments are checked
 * first, so a null pointer or a bad size gives -2 as it does later, and everything that needs
 * the phone gives -3; P2K_GetStatus gives 0 and File_List -1.
 *
 * Listings: File_CountEx succeeds only with the whole listing, every entry the phone announced;
 * a listing cut short (a failed or short answer in its middle) fails with the code of the
 * failed exchange, and File_List then fails too.
 *
 * Restart and unplug: P2K_GetStatus gives 0 as soon as P2K_Restart has returned 0, or a call
 * has failed with -3 because the phone went away, until the phone has been attached anew (1
 * again, and the connected callback is called).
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
 * The files are kept for File_List. Only a whole listing counts (see Listings above). */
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
