function kind = pemarch_file_kind(file)
%PEMARCH_FILE_KIND  What kind of pemarch file FILE is, told from its first bytes.
%   KIND = PEMARCH_FILE_KIND(FILE) is 'input' (an input file), 'tl' (unit 2 of run
%   mode 1), 'field' (unit 3 of run mode 1), 'array' (unit 3 of run mode 2, text),
%   'archive' (the results archive ARYRESPd.res), 'fallback' (its fallback file
%   ARYRESPs.res), 'netcdf' or 'mat' (what pemarch-export writes), 'empty', or ''
%   for none of these.  The readers ask first, so that a file given in the wrong
%   place is named for what it is before a byte of it is parsed.
fid = fopen(file, 'r', 'ieee-le');
if fid < 0
  error('pemarch:noFile', '%s: cannot open the file', file);
end
data = fread(fid, 4096, 'uint8=>uint8')';
fclose(fid);
kind = '';
if isempty(data)
  kind = 'empty';
  return
end
signatures = {'CDF', 'netcdf'; char([137 72 68 70 13 10 26 10]), 'netcdf'; ...
              'MATLAB 5.0 MAT-file', 'mat'; 'MATLAB 7.3 MAT-file', 'mat'};
for k = 1:size(signatures, 1)
  s = signatures{k, 1};
  if numel(data) >= numel(s) && all(data(1:numel(s)) == uint8(s))
    kind = signatures{k, 2};
    return
  end
end
if ~any(data == 0) && all(data >= 32 | data == 9 | data == 10 | data == 13)
  text = char(data);
  lines = regexp(text, '\n', 'split');
  if numel(lines) > 1
    lines = lines(1:end - 1);  % the last may be cut by the sample
  end
  lines = regexprep(lines, '\r$', '');
  crlf = numel(text) > 1 && any(text == 10) && text(find(text == 10, 1) - 1) == 13;
  real = '[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?';
  if crlf && numel(lines) >= 1 && all(cellfun(@(l) ~isempty(regexp(l, ...
      ['^\s*' real '\s+' real '\s*$'], 'once')), lines(1:min(3, end))))
    kind = 'tl';
  elseif crlf && ~isempty(regexp(lines{1}, ['^\s*' real '\s+' real '\s+' real ...
      '\s+[+-]?\d+\s*$'], 'once')) && (numel(lines) < 2 || ~isempty(regexp(lines{2}, ...
      ['^\s*' real '\s+\(\s*' real '\s*,\s*' real '\s*\)\s*$'], 'once')))
    kind = 'array';
  elseif numel(lines) >= 2 && ~isempty(regexp(lines{2}(1:min(60, end)), ...
      ['^\s*(' real '[\s,]+){2}' real '([\s,/]|$)'], 'once'))
    kind = 'input';
  end
  return
end
if numel(data) >= 12
  head = typecast(data(1:12), 'int32');
  if head(1) == 4 && head(3) == 4 && head(2) >= 0
    kind = 'field';
    return
  end
  n_elem = (double(head(1)) - 80) / 8;
  marker = typecast(data(5:8), 'single');
  if n_elem == round(n_elem) && n_elem >= 0 && n_elem <= 100 && (marker == 0 || marker == 1)
    kind = 'fallback';
    return
  end
end
if numel(data) >= 80 && fix(double(typecast(data(1:4), 'single'))) == 1
  kind = 'archive';
end
end
