function records = pemarch_read_records(file, first)
%PEMARCH_READ_RECORDS  The unformatted records of FILE (a 4-byte little-endian length,
%   the data, the length again), each as a uint8 column of a cell array.  FIRST is
%   the number given to the first record in messages.  A record whose length fields
%   disagree is an error naming it; a last record that the file cuts short is
%   dropped with a warning.
fid = fopen(file, 'r', 'ieee-le');
if fid < 0
  error('pemarch:noFile', '%s: cannot open the file', file);
end
data = fread(fid, Inf, 'uint8=>uint8');
fclose(fid);
records = {};
at = 0;
while at < numel(data)
  number = first + numel(records);
  if at + 4 > numel(data)
    warning('pemarch:tornRecord', '%s: record %d is torn (the file ends inside the length field): dropped', file, number);
    return
  end
  length = double(typecast(data(at + 1:at + 4), 'int32'));
  if length < 0
    error('pemarch:format', '%s: record %d: length field %d', file, number, length);
  end
  if at + 8 + length > numel(data)
    warning('pemarch:tornRecord', '%s: record %d is torn (cut short): dropped', file, number);
    return
  end
  closing = double(typecast(data(at + 5 + length:at + 8 + length), 'int32'));
  if closing ~= length
    error('pemarch:format', '%s: record %d: the closing length field %d does not match the opening %d', ...
          file, number, closing, length);
  end
  records{end + 1} = data(at + 5:at + 4 + length); %#ok<AGROW>
  at = at + 8 + length;
end
end
