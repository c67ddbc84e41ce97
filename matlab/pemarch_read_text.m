function text = pemarch_read_text(file)
%PEMARCH_READ_TEXT  The bytes of a text file, as one character row.
fid = fopen(file, 'r');
if fid < 0
  error('pemarch:noFile', '%s: cannot open the file', file);
end
text = fread(fid, Inf, 'uint8=>char')';
fclose(fid);
end
