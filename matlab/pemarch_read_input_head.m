function head = pemarch_read_input_head(file)
%PEMARCH_READ_INPUT_HEAD  Records 1 to 5 of a pemarch input file, read by the program's
%   free-format rules: values separated by blanks, tabs or commas and spread over lines
%   as needed, a '/' ending a record early, 'r*value' repeating a value, whatever a
%   line holds after a record's last value skipped.  Only the first 60 characters of
%   the source line (record 2) are read.  HEAD has the fields title, freq, src_depth,
%   rcv_depth, run_mode, range_max, dr, range_decim, depth_max, depth_step,
%   depth_decim, depth_plot, c_ref, np, n_stab, stab_range, as the program stores
%   them (reals in single precision).  The Python toolkit's read_input reads every
%   record.
pemarch_expect_kind(file, 'input');
lines = regexp(pemarch_read_text(file), '\n', 'split');
lines = regexprep(lines, '\r$', '');
if numel(lines) < 3
  error('pemarch:format', '%s: the file ends before record 3', file);
end
head.title = strtrim(lines{1});
source = sscanf(regexprep(lines{2}(1:min(60, end)), ',', ' '), '%f')';
if numel(source) < 3
  error('pemarch:format', '%s: record 2 (source line), line 2: needs frequency, source depth and receiver depth within its first 60 characters', file);
end
head.freq = single(source(1));
head.src_depth = single(source(2));
head.rcv_depth = single(source(3));
head.run_mode = 1;
if numel(source) >= 4 && source(4) == fix(source(4)) && source(4) ~= 0
  head.run_mode = source(4);
end
line = 3;
[values, line] = read_record(lines, line, 3, file, 'record 3 (range line)');
head.range_max = single(values(1)); head.dr = single(values(2)); head.range_decim = values(3);
[values, line] = read_record(lines, line, 4, file, 'record 4 (depth line)');
head.depth_max = single(values(1)); head.depth_step = single(values(2));
head.depth_decim = values(3); head.depth_plot = single(values(4));
values = read_record(lines, line, 4, file, 'record 5 (rational line)');
head.c_ref = single(values(1)); head.np = values(2); head.n_stab = values(3);
head.stab_range = single(values(4));
end

function [values, line] = read_record(lines, line, count, file, what)
% COUNT values of one record from LINE on; LINE becomes the line after the record.
values = zeros(1, count);
filled = 0;
while filled < count
  if line > numel(lines)
    error('pemarch:format', '%s: %s: the file ends before this record is complete', file, what);
  end
  text = lines{line};
  line = line + 1;
  after_value = false;
  k = 1;
  while k <= numel(text) && filled < count
    c = text(k);
    if c == ' ' || c == sprintf('\t')
      k = k + 1;
    elseif c == ','
      if ~after_value
        filled = filled + 1;  % nothing between two commas: the value stays
      end
      after_value = false;
      k = k + 1;
    elseif c == '/'
      filled = count;
    else
      j = k;
      while j <= numel(text) && ~any(text(j) == sprintf(' \t,/'))
        j = j + 1;
      end
      token = text(k:j - 1);
      times = 1;
      star = find(token == '*', 1);
      if ~isempty(star)
        times = str2double(token(1:star - 1));
        token = token(star + 1:end);
      end
      value = str2double(regexprep(token, '[dDqQ]', 'e'));
      if isnan(value) && ~isempty(token)
        error('pemarch:format', '%s: %s, line %d: cannot read ''%s''', file, what, line - 1, token);
      end
      for t = 1:times
        if filled < count
          filled = filled + 1;
          if ~isempty(token)
            values(filled) = value;
          end
        end
      end
      after_value = true;
      k = j;
    end
  end
end
end
