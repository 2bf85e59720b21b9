# Packs the sandbox theme's entries into a stored (uncompressed) package,
# the form the module's theme reader takes.
import sys
import zipfile

out, files = sys.argv[1], sys.argv[2:]
with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
    for f in files:
        z.write(f, f.replace("\\", "/").split("/")[-1])
