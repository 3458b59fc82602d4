#!/usr/bin/python3
"""The tool's band-by-band path, from outside, as a person runs it.

  check_streaming.py libraries TOOL   blends of PNG files (of any deflate level and chunking)
                                      load none of the window toolkit's libraries, and a TIFF
                                      blend still loads them and works; a PNG left to the
                                      whole-picture path late still gives standard output one
                                      picture
  check_streaming.py huge TOOL        two PNG files of more pixels than the whole-picture limit
                                      blend under an address-space limit a fraction of their size

Test tooling only: the pictures are made and checked here with zlib and Pillow.
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

from PIL import Image

# The libraries a run that needs no whole-picture codec must not load: the window toolkit, the
# graphics and font stack behind it, the benchmark library and the SIMD library's runtime. (Qt's
# core library still brings OpenMP's runtime, through the hashing library it uses.)
UNWANTED = ("libQt6Gui", "libEGL", "libGLX", "libX11", "libxcb", "libfontconfig", "libharfbuzz",
            "libfreetype", "libbenchmark", "libhwy")


def fail(message):
    print("FAILED: " + message)
    sys.exit(1)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def write_png(path, width, height, row_of):
    """An 8-bit RGB PNG whose row y is row_of(y), deflated as it is made."""
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        deflater = zlib.compressobj(1)
        pending = bytearray()
        for y in range(height):
            pending += b"\0" + row_of(y)
            if len(pending) >= 1 << 22:
                out.write(chunk(b"IDAT", deflater.compress(bytes(pending))))
                pending.clear()
        out.write(chunk(b"IDAT", deflater.compress(bytes(pending)) + deflater.flush()))
        out.write(chunk(b"IEND", b""))


def run(tool, arguments, folder, environment=None, limit_kib=None):
    command = [tool] + arguments
    if limit_kib:
        command = ["bash", "-c", 'ulimit -v %d && exec "$@"' % limit_kib, "bash"] + command
    return subprocess.run(command, cwd=folder, capture_output=True, text=True,
                          env=dict(os.environ, **(environment or {})))


def loaded_libraries(tool, arguments, folder):
    # The loader's notes go to files of their own: the tool sends its standard error elsewhere
    # while codecs run, which would hide the libraries loaded later.
    notes = os.path.join(folder, "loader")
    done = run(tool, arguments, folder, {"LD_DEBUG": "files", "LD_DEBUG_OUTPUT": notes})
    if done.returncode != 0:
        fail("%s: exit %d: %s" % (" ".join(arguments), done.returncode, done.stderr[-2000:]))
    lines = []
    for name in os.listdir(folder):
        if name.startswith("loader."):
            with open(os.path.join(folder, name)) as written:
                lines += [line for line in written if "file=" in line and "generating link map" in line]
            os.remove(os.path.join(folder, name))
    return lines


def noisy_png(path, width, height, level, seed):
    """Rows cut from one run of noise, deflated at `level` in IDAT chunks of 32 KiB, as
    ImageMagick writes its files."""
    random = __import__("random").Random(seed)
    noise = bytes(random.randrange(256) for _ in range(width * 3 * 4))
    data = bytearray()
    for y in range(height):
        start = y * 7919 % (width * 3 * 3)
        data += b"\0" + noise[start:start + width * 3]
    deflated = zlib.compress(bytes(data), level)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        for start in range(0, len(deflated), 1 << 15):
            out.write(chunk(b"IDAT", deflated[start:start + (1 << 15)]))
        out.write(chunk(b"IEND", b""))


def check_stream_after_late_fallback(tool, folder):
    """A PNG whose deflate stream is followed by more data, which the rows find only after the
    last row and leave to the whole-picture reader, blended to standard output: the stream gets
    one picture, the bytes written to a file, not the start of one and then another."""
    width, height = 300, 200
    rows = b"".join(b"\0" + bytes((x * 7 + y) % 256 for x in range(width * 3)) for y in range(height))
    with open(os.path.join(folder, "trailing.png"), "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(rows, 6) + b"\0\0\0\0more"))
        out.write(chunk(b"IEND", b""))
    arguments = ["average", "trailing.png", "trailing.png", "-o"]
    streamed = subprocess.run([tool] + arguments + ["-"], cwd=folder, capture_output=True)
    filed = run(tool, arguments + ["trailing-out.png"], folder)
    if streamed.returncode != 0 or filed.returncode != 0:
        fail("the blend of trailing.png failed: %s" % (streamed.stderr.decode() + filed.stderr))
    with open(os.path.join(folder, "trailing-out.png"), "rb") as written:
        if streamed.stdout != written.read():
            fail("standard output got %d bytes, not the %d of the picture" %
                 (len(streamed.stdout), os.path.getsize(os.path.join(folder, "trailing-out.png"))))


def check_libraries(tool):
    with tempfile.TemporaryDirectory() as folder:
        small = Image.new("RGB", (16, 16), (10, 200, 30))
        for name in ("a.png", "b.png", "a.tif", "b.tif"):
            small.save(os.path.join(folder, name))
        # The last of these once ended its deflate stream with bytes still in the inflater's
        # buffer, which sent the file to the whole-picture path.
        for index, (size, level, seed) in enumerate((((257, 31), 6, 1), ((1200, 80), 1, 2), ((3037, 169), 9, 21))):
            noisy_png(os.path.join(folder, "noisy%d.png" % index), size[0], size[1], level, seed)
        runs = [(["--version"], False), (["average", "a.png", "b.png", "-o", "c.png"], False),
                (["average", "a.tif", "b.tif", "-o", "c.png"], True)]
        runs += [(["brighten", name, name, "-o", "same-" + name], False)
                 for name in sorted(os.listdir(folder)) if name.startswith("noisy")]
        for arguments, wanted in runs:
            libraries = loaded_libraries(tool, arguments, folder)
            unwanted = [line for line in libraries if any(name in line for name in UNWANTED)]
            if wanted and not any("libQt6Gui" in line for line in libraries):
                fail("%s did not load Qt's image library, which TIFF needs" % " ".join(arguments))
            if not wanted and unwanted:
                fail("%s loaded %s" % (" ".join(arguments), "; ".join(unwanted)))
        if Image.open(os.path.join(folder, "c.png")).getpixel((3, 3)) != (10, 200, 30):
            fail("the TIFF blend gave wrong pixels")
        check_stream_after_late_fallback(tool, folder)
        for name in os.listdir(folder):
            if name.startswith("same-"):
                given = Image.open(os.path.join(folder, name[len("same-"):]))
                if Image.open(os.path.join(folder, name)).tobytes() != given.tobytes():
                    fail("brighten of %s with itself is not %s" % (name[len("same-"):], name[len("same-"):]))
    print("ok: PNG blends load only what they need")


def check_huge(tool):
    # More pixels than the default limit of the whole-picture path (1 << 28), in about 17 MiB of
    # files; the run is held to an address space of a third of one picture's cells.
    width, height = 17000, 17000
    limit_kib = 320 * 1024
    base_row = lambda y: bytes(v for x in range(width) for v in (x % 256, y % 256, 7))
    top_row = lambda y: bytes(v for x in range(width) for v in (255 - x % 256, 5 * y % 256, 200))
    base_rows = {}
    top_rows = {}

    def cached(cache, make, key, y):
        if key not in cache:
            cache[key] = make(y)
        return cache[key]

    with tempfile.TemporaryDirectory() as folder:
        write_png(os.path.join(folder, "base.png"), width, height, lambda y: cached(base_rows, base_row, y % 256, y))
        write_png(os.path.join(folder, "top.png"), width, height,
                  lambda y: cached(top_rows, top_row, 5 * y % 256, y))
        done = run(tool, ["brighten", "base.png", "top.png", "-o", "out.png"], folder, limit_kib=limit_kib)
        if done.returncode != 0:
            fail("the huge blend failed under ulimit -v %d: %s" % (limit_kib, done.stderr[-2000:]))
        Image.MAX_IMAGE_PIXELS = None
        out = Image.open(os.path.join(folder, "out.png"))
        if out.size != (width, height) or out.mode != "RGB":
            fail("the result is %s %s" % (out.size, out.mode))
        cells = out.tobytes()
        red = bytes(max(x % 256, 255 - x % 256) for x in range(width))
        stride = 3 * width
        expected = {}
        for y in range(height):
            green = max(y % 256, 5 * y % 256)
            if green not in expected:
                row = bytearray(stride)
                row[0::3] = red
                row[1::3] = bytes([green]) * width
                row[2::3] = bytes([200]) * width
                expected[green] = bytes(row)
            if cells[y * stride:(y + 1) * stride] != expected[green]:
                fail("row %d of the result is wrong" % y)
    print("ok: %dx%d PNG pair blended under ulimit -v %d KiB" % (width, height, limit_kib))


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("libraries", "huge"):
        fail(__doc__)
    {"libraries": check_libraries, "huge": check_huge}[sys.argv[1]](sys.argv[2])
