function [range_m, tl_db] = pemarch_read_tl(file)
%PEMARCH_READ_TL  The transmission-loss file of run mode 1 (unit 2, fort.2).
%   [RANGE_M, TL_DB] = PEMARCH_READ_TL(FILE): the range (m) of every output and the
%   transmission loss (dB re 1 m) at the receiver there, as column vectors.  A last
%   line without its line end (a run stopped while writing it) is dropped with a
%   warning.
pemarch_expect_kind(file, 'tl');
text = pemarch_read_text(file);
lines = regexp(text, '\n', 'split');
if isempty(lines{end})
  lines(end) = [];
elseif ~isempty(text)
  warning('pemarch:tornRecord', '%s: record %d is torn (no line end): dropped', ...
          file, numel(lines));
  lines(end) = [];
end
range_m = zeros(numel(lines), 1);
tl_db = zeros(numel(lines), 1);
for k = 1:numel(lines)
  values = sscanf(lines{k}, '%f');
  if numel(values) ~= 2
    error('pemarch:format', '%s: record %d: expected range and TL, found ''%s''', ...
          file, k, strtrim(lines{k}));
  end
  range_m(k) = values(1);
  tl_db(k) = values(2);
end
end
